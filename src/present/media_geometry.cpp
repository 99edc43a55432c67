#include "present/media_geometry.h"

namespace quizrun {

std::optional<Box> fitMediaDisplay(int, int, int, int, int) { return std::nullopt; }
ViewerPictureLayout viewerPictureLayout(int, int, int, int, int) { return {}; }
int scrolledOffset(int, int) { return 0; }
std::optional<Box> viewerDocumentBox(int, int, int, int) { return std::nullopt; }
std::optional<PopupPicture> popupPictureBox(int, int, int, int) { return std::nullopt; }
Box popupDocumentBox(int, int, int, int) { return {}; }
std::optional<Box> questionDocumentBox(int, int, int, int, int) { return std::nullopt; }
Box attachWindowBox(const AttachWindowInput &) { return {}; }

} // namespace quizrun
