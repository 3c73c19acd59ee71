// One stream's frame arrays.
#include "video/frame_pipeline.h"

#include "frames/frame_step.h"

namespace zqr {

namespace {
// Frames the sharpened frame slides down by, one gap per frame, before it moves to the
// other of DMEM2 and DMEM3 (see StepFrameInStrips): one frame in this many builds its
// sharpened frame in lines that must first come from memory.
constexpr int64_t kSlideFrames = 32;
}  // namespace

bool FramePipeline::Allocate(int32_t width, int32_t height, int32_t layout_width,
                             int32_t layout_height, Stages stages) {
  Free();
  stages_ = stages;
  const int32_t rows = height + 1;
  bool ok = width > 0 && height > 0 && DMEM1.Allocate(width, rows);
  if (stages == Stages::kAll) {
    for (frames::FrameArray* array : {&DMEM4, &ViewCopy1, &ViewCopy2}) {
      ok = ok && array->Allocate(width, rows);
    }
    // DMEM2 and DMEM3 take turns holding the sharpened frame, which slides down through
    // each of them: kSlideFrames gaps of eight rows (at 1920x1080 2 MB more each).
    const int64_t slack = kSlideFrames * frames::PreviousGapFor(width);
    ok = ok && DMEM2.AllocateSliding(width, rows, slack);
    ok = ok && DMEM3.AllocateSliding(width, rows, slack);
  } else {
    ok = ok && DMEM2.Allocate(width, rows) && DMEM3.Allocate(width, rows);
  }
  ok = ok && SetLayoutSize(layout_width, layout_height);
  if (!ok) Free();
  return ok;
}

bool FramePipeline::SetLayoutSize(int32_t width, int32_t height) {
  if (LayoutWidth == width && LayoutHeight == height) return true;
  LayoutFrame.Free();
  LayoutWidth = 0;
  LayoutHeight = 0;
  if (width <= 0 || height <= 0) return true;
  if (!LayoutFrame.Allocate(width, height + 1)) return false;
  LayoutWidth = width;
  LayoutHeight = height;
  return true;
}

void FramePipeline::Free() {
  for (frames::FrameArray* array :
       {&DMEM1, &DMEM2, &DMEM3, &DMEM4, &ViewCopy1, &ViewCopy2, &LayoutFrame}) {
    array->Free();
  }
  LayoutWidth = 0;
  LayoutHeight = 0;
  Scratch = {};
  has_previous_ = false;
}

bool FramePipeline::Ready(const frames::FrameArray& work) const {
  for (const frames::FrameArray* array : {&DMEM1, &DMEM2, &DMEM3, &DMEM4, &ViewCopy1, &ViewCopy2}) {
    if (stages_ != Stages::kAll && array == &DMEM4) break;
    if (array->empty() || !array->SameShape(work)) return false;
  }
  return true;
}

FrameStepArrays FramePipeline::Arrays(frames::FrameArray& work) {
  FrameStepArrays arrays{&work, &DMEM1, &DMEM2, &DMEM3, &LayoutFrame, &Scratch};
  if (stages_ == Stages::kAll) {
    arrays.output = &DMEM1;
    arrays.stash = &DMEM4;
    arrays.first_view = &ViewCopy1;
    arrays.second_view = &ViewCopy2;
  }
  arrays.ready = Ready(work);
  return arrays;
}

FrameStepArrays FramePipeline::PreviewArrays(frames::FrameArray& work) {
  FrameStepArrays arrays{&work, &DMEM2, &DMEM2, &DMEM3, &LayoutFrame, &Scratch};
  arrays.ready = Ready(work);
  return arrays;
}

}  // namespace zqr
