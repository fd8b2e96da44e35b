// The picture work behind the add-in's methods: a proportional shrink of a
// picture into a new file, and a PNG logo blended onto a JPEG or GIF picture
// that is then saved over itself as JPEG. Failures are silent: a picture that
// cannot be processed is left as it was.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/imaging/pixel_image.h"

namespace quillon {

// A picture refused for its size, which the host is told of (the add-in's
// failure answer): a frame above the pixel cap, or an animation whose frames
// together are more than the picture memory budget holds or than a call may
// take the time for. Nothing is written. The message is in Russian and names
// the file.
class PictureRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shrinks folder + fileName (joined as they are, trimmed) into folder +
// newFileName, or into the name with "_s" before its first dot when no new name
// is given. Throws std::runtime_error when no new name is given and the file
// name has no dot, and PictureRefused; every other failure is silent.
void ResizePicture(std::string_view folder, std::string_view fileName, std::string_view newFileName, int width,
                   int height);

// A landscape picture gets the width bound, a portrait one the height bound,
// the other side in proportion; a square one the width bound on both sides,
// and none is enlarged (a square within the bound writes nothing). The target
// is written in the format its extension names (JPEG at quality 90); a GIF
// written to a GIF keeps all its frames, their pauses and repeat count, any
// other target gets the first frame. True when it was written; throws
// PictureRefused for a picture refused for its size.
bool ResizePictureFile(const std::string& source, const std::string& target, int width, int height);

// Where the logo goes on a picture: its drawn size and top-left corner.
struct LogoPlacement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The drawn logo's size from the picture's size and the size percent, in the
// corner that position names (0 top left, 1 bottom left, 2 bottom right, 3 top
// right, 4 centre, any other the picture's corner without margin). Nothing when
// the logo is so wide that its height-to-width ratio rounds to 0.00.
std::optional<LogoPlacement> PlaceLogo(int pictureWidth, int pictureHeight, int logoWidth, int logoHeight,
                                       int sizePercent, int position);

// Blends the PNG logo onto the JPEG or GIF picture and saves the picture over
// itself as JPEG at quality 90. Throws PictureRefused for a picture or a logo
// refused for its size; every other failure is silent.
void WatermarkPicture(std::string_view pictureFile, std::string_view logoFile, int position, int opacity,
                      int sizePercent);

// Multiplies each colour of a 4-channel picture by its alpha: c·a div 255.
void PremultiplyAlpha(platform::PixelImage& logo);

}  // namespace quillon
