// One frame of the editor: surface size, input, pending rebuild, job results, held notes, stale drops,
// the toolkit pass with the editor root, gesture ends, the host flush, and drawing with GL.
#pragma once

#include "clap-plugins/gui/editor.h"

namespace vq {

// `width` and `height` in points, `scale` pixels per point. Does nothing without GPU state.
// Main thread; the GL context is made current for the frame and the host's put back.
void editor_frame(EditorState& state, float width, float height, float scale);

}  // namespace vq
