// One stream's frame arrays: what its frame step works in and keeps from one frame to the
// next. A recording owns one, so nothing outside it (the preview, another recording, the
// next video) ever sees its previous frame, scratch or output.
#pragma once

#include <cstdint>

#include "frames/frame.h"
#include "frames/layouts.h"

namespace zqr {

// The arrays one frame step works in (a recording's pipeline, or the preview's), beside the
// work frame that receives the picture.
struct FrameStepArrays {
  frames::FrameArray* work = nullptr;          // receives the picture, filtered in place
  frames::FrameArray* sharpened = nullptr;     // a layout's sharpened frame
  frames::FrameArray* spare = nullptr;         // takes turns with previous
  frames::FrameArray* previous = nullptr;      // the frame before, as it was before stereo
  frames::FrameArray* layout_frame = nullptr;  // a layout's output
  frames::LayoutScratch* scratch = nullptr;
  // The whole-frame stages' own arrays (a recording's only; null for the preview's): the
  // output, the pre-stereo stash and the copies of the two views.
  frames::FrameArray* output = nullptr;
  frames::FrameArray* stash = nullptr;
  frames::FrameArray* first_view = nullptr;
  frames::FrameArray* second_view = nullptr;
  bool ready = false;  // every array has the work frame's shape
};

struct FramePipeline {
  // A recording keeps the arrays of every stage; the preview only those of the strip and
  // layout steps, with no room to slide into (it may be shown the same picture twice).
  enum class Stages { kAll, kStripsAndLayouts };

  frames::FrameArray DMEM1;  // output frame
  frames::FrameArray DMEM2;  // sharpen scratch and second view
  frames::FrameArray DMEM3;  // previous frame
  // DMEM2 and DMEM3 have storage below them to slide into (FrameArray::AllocateSliding):
  // the strip pipeline builds each sharpened frame in DMEM3's storage a few rows below the
  // previous one (see StepFrameInStrips).
  frames::FrameArray DMEM4;      // pre-stereo stash
  frames::FrameArray ViewCopy1;  // copy of the first view
  frames::FrameArray ViewCopy2;  // copy of the second view
  // A recording in another output layout than the red/cyan merge composes each frame's file
  // frame here (LayoutWidth x LayoutHeight and a spare row); LayoutWidth is 0 otherwise.
  frames::FrameArray LayoutFrame;
  int32_t LayoutWidth = 0;
  int32_t LayoutHeight = 0;
  frames::LayoutScratch Scratch;

  // Zero arrays for width x height pictures (width x (height + 1) each) and a layout frame of
  // layout_width x layout_height (none for 0). False, with every array freed, when memory
  // is short.
  bool Allocate(int32_t width, int32_t height, int32_t layout_width, int32_t layout_height,
                Stages stages = Stages::kAll);
  // The layout frame for layouts of width x height (none for 0), kept when it has that size;
  // false, with no layout frame, when memory is short.
  bool SetLayoutSize(int32_t width, int32_t height);
  void Free();
  // Every array of `work`'s shape: a whole picture can take the step.
  bool Ready(const frames::FrameArray& work) const;
  // Whether the previous frame holds the picture before the next one. Not after Allocate,
  // Free or Reset (a seek, a rewind, a new clip): the dynamic effect then pairs the next
  // picture with itself, as a recording's first frame, rather than with black or with
  // another moment.
  bool HasPrevious() const { return has_previous_; }
  void SetHasPrevious(bool has) { has_previous_ = has; }
  void Reset() { has_previous_ = false; }
  // A recording's view of these arrays beside `work`: DMEM1 the sharpened frame of a layout
  // and the output, DMEM2 and DMEM3 taking turns as the previous frame.
  FrameStepArrays Arrays(frames::FrameArray& work);
  // The preview's: DMEM1 the output, DMEM2 the sharpened frame and then the frame before
  // DMEM3's, never built over DMEM3 (see PreviewStepState).
  FrameStepArrays PreviewArrays(frames::FrameArray& work);

 private:
  Stages stages_ = Stages::kAll;
  bool has_previous_ = false;
};

}  // namespace zqr
