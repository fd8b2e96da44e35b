// What the shared cases of the option pages give, checked against the rules.
#include "kestrel/core/testing/page_rule_cases.h"

#include <gtest/gtest.h>

#include <string>

#include "kestrel/core/input_kind.h"
#include "kestrel/core/page_rules.h"

namespace kestrel {
namespace {

// The text of a case goes into the trace, so a failure inside the loop names its input. Both flags
// of CheckInputFile stay false here, so the expected columns hold for that combination only.
TEST(PageRuleCases, InputFieldCasesGiveTheirPageStates) {
    for (const testing::InputFieldCase& c : testing::kInputFieldCases) {
        SCOPED_TRACE(std::string(c.text));
        const InputPageState s = CheckInputFile(c.text, false, false);
        EXPECT_EQ(s.excelEnabled, c.excel);
        EXPECT_EQ(s.textEnabled, c.textFile);
        EXPECT_EQ(s.positionsEnabled, c.positions);
        EXPECT_EQ(s.gridEnabled, c.grid);
        EXPECT_EQ(s.pictureFolderEnabled, c.pictures);
        EXPECT_EQ(s.ymlSourceEnabled, c.ymlSource);
        EXPECT_EQ(s.ymlGroupVisible, c.ymlGroup);
        EXPECT_EQ(s.firstPositionCaption, c.firstCaption);
    }
}

// Each step of the picture page's ticks changes what the page enables.
TEST(PageRuleCases, PictureTickStepsEachChangeThePage) {
    const PicturePageState off{};
    const testing::PictureTicks* previous = nullptr;
    for (const testing::PictureTicks& t : testing::kPictureTickSteps) {
        const PicturePageState s = PictureRules(t.convert, t.watermark, t.logo);
        EXPECT_EQ(s.sizesEnabled, t.convert);
        // Without the convert tick the other two must not matter: the whole state has to equal the
        // value-initialised one.
        if (!t.convert) {
            EXPECT_EQ(s, off);
        }
        if (previous) {
            EXPECT_NE(s, PictureRules(previous->convert, previous->watermark, previous->logo));
        }
        // The pointer outlives the iteration because t is a reference into the table; a copy in
        // the loop would leave it dangling.
        previous = &t;
    }
}

}  // namespace
}  // namespace kestrel
