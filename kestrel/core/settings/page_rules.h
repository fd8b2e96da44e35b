// The enabling rules and value checks of the option pages, without widgets:
// the windows ask these and apply the answers to their controls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// Delivery (showopt): the local-folder controls (Label7, OFolder, pClearOFolder,
// BtnOutFolder) and the FTP controls (Label15..Label18, Label14, pFtpAdress,
// pFtpLogin, pFtpPassword, pFtpFolder, pSiteName, pPassMode, chInpYmlFiles).
struct DeliveryState {
    bool localEnabled = false;
    bool ftpEnabled = false;
    bool operator==(const DeliveryState&) const = default;
};
DeliveryState DeliveryRules(bool localDelivery);

// The picture page: what is enabled for the ticks of "выполнять преобразование
// картинок", " использовать водяные знаки" and " файл логотип".
struct PicturePageState {
    bool sizesEnabled = false;       // GroupBox7 and its four size fields
    bool watermarkEnabled = false;   // GroupBox8 frame and fUseWaterMark
    bool placementEnabled = false;   // GroupBox9 frame
    bool kindEnabled = false;        // fUseLogo, fUseText
    bool placementButtonsEnabled = false;  // RadioButton1..RadioButton5
    bool logoEnabled = false;        // fFileLogo, BtnInputLogo
    bool textEnabled = false;        // fTextLogo, fFontName, fFontSize, fFontColor,
                                     // fBold, fItalic, fTrans
    bool operator==(const PicturePageState&) const = default;
};
PicturePageState PictureRules(bool convertPictures, bool useWaterMark, bool useLogo);

// The picture-name template must name "articul" (any letter case).
bool TemplateHasArticul(std::string_view pictureTemplate);
inline constexpr std::string_view kDefaultPictureTemplate = "articul*.*";
// Shown when the page is left with a template without "articul"; three lines
// joined by single CR characters.
std::string BadTemplateMessage();

// The placement radio button (1..5) a stored Placement names; nothing for any
// other text, which leaves the buttons as they are.
std::optional<int> PlacementButton(std::string_view placement);

// Font colours as the settings file writes them: a colour name such as
// "clBlack" or "$" and eight upper-case hexadecimal digits of the value
// 0x00BBGGRR. Colours are handled here as 0xRRGGBB.
struct NamedColour {
    std::string name;    // "clBlack"
    std::uint32_t rgb;   // 0xRRGGBB
    std::string caption; // as the colour box lists it ("Black")
};
const std::vector<NamedColour>& StandardColours();
std::optional<std::uint32_t> ColourFromText(std::string_view text);
std::string ColourToText(std::uint32_t rgb);

// Column widths of a string grid fitted to its text (AutoSizeGridColumns):
// textWidths holds, per column, the widest text of its cells (0 when all are
// empty). When the grid is wider than their sum, the spare width is shared
// out: each column gets width + (gridWidth - sum) / columns - 3 (integer
// division); otherwise the text widths stay.
std::vector<int> FitColumnWidths(const std::vector<int>& textWidths, int gridWidth);

}  // namespace kestrel
