// What the preview of one loaded video keeps from one poll to the next.
#include "video/preview_step.h"

namespace zqr {

bool PreviewStepState::Allocate(int32_t width, int32_t height, int32_t layout_width,
                                int32_t layout_height) {
  PreviewStepState& p = *this;
  const int32_t rows = height + 1;
  const bool shaped = !p.LastPicture.empty() && p.LastPicture.width() == width &&
                      p.LastPicture.rows() == rows && p.Pipeline.Ready(p.LastPicture);
  if (!shaped) {
    p.Shown = PreviewStepState::Shows::kNothing;
    p.HasLastPicture = false;
    if (!p.LastPicture.Allocate(width, rows) ||
        !p.Pipeline.Allocate(width, height, layout_width, layout_height,
                             FramePipeline::Stages::kStripsAndLayouts)) {
      p.LastPicture.Free();
      p.Pipeline.Free();
      return false;
    }
  }
  return p.Pipeline.SetLayoutSize(layout_width, layout_height);
}

void PreviewStepState::Clear() {
  PreviewStepState& p = *this;
  p.Shown = PreviewStepState::Shows::kNothing;
  p.Pipeline.Free();
  p.LastPicture.Free();
  p.HasLastPicture = false;
  p.Depth.reset();
  p.DepthWidth = 0;
  p.DepthHeight = 0;
  p.DepthFile.clear();
  p.DepthNumber = 0;
  p.PictureNumber = -1;
  Forget();
  p.ShownPicture.clear();
  p.ShownPicture.shrink_to_fit();
}

void PreviewStepState::Forget() {
  HasShown = false;
  PreviousStale = true;
}

}  // namespace zqr
