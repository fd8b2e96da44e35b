/*
 * Checks the rules engine at two levels. The flattening and loading tests feed small XML texts to
 * the loader and compare the resulting key=value lines, counters and error fields. The run tests
 * build a small output folder, write a rules file beside it, apply the rules once and then read
 * the files back from disk. Expected texts are spelled out to the byte, including the mix of CR
 * and CRLF, because the line ends show whether a chain's text was read again by a later rule.
 */
#include "tamarind/core/rules_engine.h"

#include "platform/text/cp1251.h"
#include "tamarind/core/road_error.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamarind {
namespace {

namespace fs = std::filesystem;
using platform::ToCp1251;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The default edition has a capital letter while the XML in these tests uses lower-case elements,
// so each call also relies on the name being folded. A failed load is recorded with EXPECT, since
// ASSERT cannot be used in a function that returns a value; the caller then goes on with whatever
// was filled in.
FlatRules Flatten(const std::string& xml, std::string_view edition = "Cobalt") {
    FlatRules rules;
    XmlLoadError error;
    EXPECT_TRUE(LoadRulesFromMemory(xml, "rules.xml", edition, rules, error)) << error.reason;
    return rules;
}

TEST(RulesFlattening, WorkedExampleGivesFourLines) {
    const FlatRules rules = Flatten(R"(<?xml version="1.0"?>
<rules>
  <fennel><template><path>other.tpl</path></template></fennel>
  <cobalt>
    <template>
      <path>main/index.tpl</path>
      <var><name>banner</name><finde>@pageTitle@</finde><insert>before</insert></var>
    </template>
  </cobalt>
</rules>)");
    // Lines come in document order, and the other edition's template leaves no trace, not even in
    // the numbering: this template is still number 1.
    EXPECT_EQ(rules.list.Lines(), (std::vector<std::string>{"template1_path=main/index.tpl", "template1_var1_name=banner",
                                                             "template1_var1_finde=@pageTitle@",
                                                             "template1_var1_insert=before"}));
    EXPECT_EQ(rules.templates, 1);
    // The highest rule number is 1, so the counter is 1 + 1 = 2, a bound for loops that stop
    // before it.
    EXPECT_EQ(rules.maxRule, 2);
    EXPECT_EQ(rules.list.Value("TEMPLATE1_VAR1_NAME"), "banner");
    EXPECT_EQ(rules.list.Value("template1_var2_name"), "");
}

// Pins how the prefix of a key depends on what was read before it. Children of compile are
// numbered whatever their element name is (step, var), and var and execute share one counter, so
// the execute after the first var is rule 2.
TEST(RulesFlattening, ChainsExecutesAndOrderConstraints) {
    const FlatRules rules = Flatten(R"(<r><cobalt>
  <Template><PATH>a.tpl</PATH>
    <var><name>x</name><finde>f</finde><insert>over</insert>
      <compile>
        <step><name>m1</name><file>css/menu.css</file></step>
        <var><name>m2</name><compile_var>m1</compile_var></var>
      </compile>
      <code>after compile</code>
    </var>
    <execute><command>copy</command><path>b.tpl</path></execute>
  </Template>
  <template><var><name>y</name></var><path>late.tpl</path></template>
</cobalt><cobalt><template><path>second.tpl</path></template></cobalt><Cobalt><template/></Cobalt></r>)");
    const RulesList& list = rules.list;
    EXPECT_EQ(list.Value("template1_path"), "a.tpl");
    EXPECT_EQ(list.Value("template1_var1_cmpl1_name"), "m1");
    EXPECT_EQ(list.Value("template1_var1_cmpl1_file"), "css/menu.css");
    EXPECT_EQ(list.Value("template1_var1_cmpl2_name"), "m2");
    EXPECT_EQ(list.Value("template1_var1_cmpl2_compile_var"), "m1");
    EXPECT_EQ(list.Value("code"), "after compile");  // no prefix after the chain
    EXPECT_EQ(list.Value("template1_execute2_command"), "copy");
    EXPECT_EQ(list.Value("template1_execute2_path"), "b.tpl");
    EXPECT_EQ(list.Value("template2_path"), "");  // behind a var: the var's prefix
    EXPECT_EQ(list.Value("template2_var1_path"), "late.tpl");
    EXPECT_EQ(list.Value("template3_path"), "second.tpl");  // both lower-case editions, one after the other
    // Two templates from the first lower-case edition and one from the second; the template under
    // the capitalised Cobalt is not counted.
    EXPECT_EQ(rules.templates, 3);
    // The highest rule number in any template is 2, the execute of the first one, which gives 2 +
    // 1 = 3.
    EXPECT_EQ(rules.maxRule, 3);
}

TEST(RulesFlattening, ValuesKeepBreaksEqualsAndCdata) {
    const FlatRules rules = Flatten("<r><cobalt><template><path>p</path><var><name>n</name>"
                                    "<code><![CDATA[<a href=\"x\">\n  &amp;</a>]]></code></var></template></cobalt></r>");
    // The key ends at the first "=", so the one inside href stays in the value. The CDATA text
    // arrives as written: the line break is kept and &amp; is not decoded.
    EXPECT_EQ(rules.list.Value("template1_var1_code"), "<a href=\"x\">\n  &amp;</a>");
}

// Only the requested edition name is folded to lower case, not the element's name, so "Cobalt"
// looks for cobalt and passes over an element written Cobalt.
TEST(RulesFlattening, EditionNamedWithCapitalIsNotFound) {
    const FlatRules rules = Flatten("<r><Cobalt><template><path>p</path></template></Cobalt></r>");
    EXPECT_TRUE(rules.list.Empty());
    EXPECT_EQ(rules.templates, 0);
}

TEST(RulesFlattening, ExternalEntitiesAreNeverRead) {
    TempDir dir;
    WriteFile(dir / "secret.txt", "SECRET");
    // The entity points at a file that really exists, so its text would show up in the path value
    // if the parser followed it.
    const std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY s SYSTEM \"" + (dir / "secret.txt").string() +
                            "\">]>\n<r><cobalt><template><path>p&s;</path></template></cobalt></r>";
    WriteFile(dir / "rules.xml", xml);
    FlatRules rules;
    XmlLoadError error;
    // A reference to an external entity does not make the load fail; its content just stays out of
    // the lines.
    ASSERT_TRUE(LoadRules(dir / "rules.xml", "Cobalt", rules, error)) << error.reason;
    for (const auto& line : rules.list.Lines()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

TEST(RulesLoading, MalformedFileGivesFileLineAndText) {
    TempDir dir;
    WriteFile(dir / "vars_update.xml", "<r>\n  <cobalt>\n  <template></cobalt>\n</r>\n");
    FlatRules rules;
    XmlLoadError error;
    ASSERT_FALSE(LoadRules(dir / "vars_update.xml", "Cobalt", rules, error));
    EXPECT_EQ(error.url, (dir / "vars_update.xml").string());
    EXPECT_EQ(error.line, 3);
    EXPECT_GT(error.linepos, 0);
    // The offending line keeps its leading spaces and loses its line break.
    EXPECT_EQ(error.srcText, "  <template></cobalt>");
    // The reason in Russian, the parser's own words kept as detail.
    EXPECT_EQ(error.reason.rfind("закрывающий тег не совпадает с открывающим (", 0), 0u) << error.reason;

    const std::string text = XmlLoadErrorText(error);
    // A search with rfind from position 0 that returns 0 means the text starts with the given
    // string.
    EXPECT_EQ(text.rfind("Ошибка при загрузке документа [\"" + error.url + " ]\n" + error.reason + "\n\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("строка 3, символ " + std::to_string(error.linepos) + "\n  <template></cobalt>"),
              std::string::npos)
        << text;

    XmlLoadError missing;
    ASSERT_FALSE(LoadRules(dir / "none.xml", "Cobalt", rules, missing));
    // A file that cannot be opened has no known line, so the text leaves out the part about line
    // and position.
    EXPECT_EQ(XmlLoadErrorText(missing).find("строка"), std::string::npos);
}

TEST(RulePaths, OnlyPathsInsideTheOutputFolder) {
    const fs::path root = "/out";
    fs::path result;
    ASSERT_TRUE(PathUnder(root, "main/index.tpl", result));
    EXPECT_EQ(result, fs::path("/out/main/index.tpl"));
    ASSERT_TRUE(PathUnder(root, "main\\css\\a.css", result));
    EXPECT_EQ(result, fs::path("/out/main/css/a.css"));
    // The check is stricter than staying inside the root: "main\..\x" would end up at /out/x and
    // is still refused. Backslashes count as separators here too, which makes "\etc\passwd"
    // absolute, and "." is refused because it names the root itself.
    for (const char* bad : {"", "/etc/passwd", "\\etc\\passwd", "../x", "main/../../x", "main\\..\\x", "."})
        EXPECT_FALSE(PathUnder(root, bad, result)) << bad;
}

// The engine over a small output tree, with a Windows-1251 rules file.
class RulesRunTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(out_ / "main");
        fs::create_directories(out_ / "css");
        WriteFile(out_ / "main" / "index.tpl", ToCp1251("<h1>@pageTitle@ @menu@</h1>\nFooter\n"));
        WriteFile(out_ / "css" / "menu.css", ToCp1251(".menu{}\n.item{}\n"));
        WriteFile(out_ / "main" / "old.tpl", "old\n");
        WriteFile(out_ / "main" / "taken.tpl", "taken\n");
        WriteFile(out_ / "untouched.tpl", "Footer\n");
    }

    // Wraps the body in the edition element and writes it in the encoding the XML declaration
    // names; the two must agree or Cyrillic names would be read wrongly. The rules file lies
    // beside the output folder, not in it.
    RulesRun Run(const std::string& editionBody) {
        const std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<rules><cobalt>" + editionBody +
                                "</cobalt></rules>";
        WriteFile(dir_ / "vars_update.xml", ToCp1251(xml));
        return ApplyVarsUpdate(dir_ / "vars_update.xml", out_, "Cobalt");
    }

    // Decodes the file from Windows-1251 so that it can be compared with the literals; line ends
    // are left as they are on disk.
    std::string Out(const char* name) { return platform::FromCp1251(ReadFile(out_ / name)); }

    TempDir dir_;
    // Built from dir_, so it must stay declared after it. Being one level down, it leaves room to
    // see whether a path with ".." wrote into the parent.
    fs::path out_ = dir_ / "out";
};

TEST_F(RulesRunTest, TextRulesChainsAndCommands) {
    const RulesRun run = Run(R"(
<template><path>main/index.tpl</path>
  <var><name>Подвал сайта</name><finde>footer</finde><insert>replace</insert></var>
  <var><name>x</name><finde>@menu@</finde><insert>over</insert>
    <compile>
      <s><name>m1</name><file>css/menu.css</file><finde>.item</finde><insert>before</insert><code>:hover</code></s>
      <s><name>m2</name><compile_var>m1</compile_var><finde>.menu</finde><insert>over</insert><code>#top </code></s>
    </compile>
  </var>
  <execute><command>COPY</command><path>main/copy.tpl</path></execute>
</template>
<template><path>main/old.tpl</path>
  <execute><command>Rename</command><path>main/new.tpl</path></execute>
</template>
<template><path>main/taken.tpl</path><execute><command>rename</command><path>untouched.tpl</path></execute></template>
<template><path>../escape.tpl</path><var><name>n</name><finde>a</finde><insert>over</insert></var></template>
<template><path>main/index.tpl</path><execute><command>copy</command><path>main\..\..\escape.tpl</path></execute></template>
<template><path>missing.tpl</path><var><name>n</name><finde>a</finde><insert>over</insert></var></template>
<template><path>main/index.tpl</path><var><name>n</name><finde>a</finde></var><execute><command>move</command><path>m.tpl</path></execute></template>
)");
    EXPECT_TRUE(run.loadError.empty());
    // "before" puts the text behind the match and "over" puts it in front. Step m1 turns .item
    // into .item:hover, m2 puts "#top " in front of .menu, and the result lands in front of
    // @menu@. Chain lines end in a bare CR, the file's own lines in CRLF. The first rule has no
    // code, so its name is inserted, and "footer" matches Footer.
    const std::string expected = "<h1>@pageTitle@ #top .menu{}\r.item:hover{}\r@menu@</h1>\r\nПодвал сайта\r\n";
    EXPECT_EQ(Out("main/index.tpl"), expected);
    // The copy is rule 3, so it sees the file after both text rules.
    EXPECT_EQ(Out("main/copy.tpl"), expected);
    EXPECT_EQ(Out("css/menu.css"), ".menu{}\n.item{}\n");  // a chain reads, never writes
    EXPECT_FALSE(fs::exists(out_ / "main" / "old.tpl"));
    EXPECT_EQ(Out("main/new.tpl"), "old\n");
    // A rename never replaces a file; that is reported, as are paths that leave the folder.
    EXPECT_EQ(Out("main/taken.tpl"), "taken\n");
    EXPECT_EQ(Out("untouched.tpl"), "Footer\n");
    EXPECT_FALSE(fs::exists(dir_ / "escape.tpl"));
    // The last template adds nothing to this count: its var has no insert and leaves the text
    // alone, and "move" is neither command, which is not reported as a problem.
    ASSERT_EQ(run.problems.size(), 3u);
    EXPECT_NE(run.problems[0].find("такой файл уже есть"), std::string::npos) << run.problems[0];
    EXPECT_NE(run.problems[1].find("«../escape.tpl»"), std::string::npos) << run.problems[1];
    EXPECT_NE(run.problems[2].find("escape.tpl"), std::string::npos) << run.problems[2];
    // A template file the template lacks is no problem: its rules are left out, and said so.
    EXPECT_EQ(run.skipped, std::vector<std::string>{"«missing.tpl»: все правила этого файла"});
}

// One absent file drops the whole menu rule, including step m3 that only builds on m2, while the
// rules before and after it still change the same file.
TEST_F(RulesRunTest, AChainFileTheTemplateLacksLeavesItsRuleOutAndTheOtherRulesRun) {
    const RulesRun run = Run(R"(
<template><path>main/index.tpl</path>
  <var><name>first</name><finde>@pageTitle@</finde><insert>before</insert>
    <compile><s><name>m1</name><file>css/menu.css</file></s></compile></var>
  <var><name>menu</name><finde>@menu@</finde><insert>replace</insert>
    <compile><s><name>m2</name><file>main/menu.tpl</file></s>
             <s><name>m3</name><compile_var>m2</compile_var></s></compile></var>
  <var><name>Подвал</name><finde>Footer</finde><insert>replace</insert></var>
</template>
<template><path>main/footer.tpl</path><var><name>n</name><finde>a</finde><insert>over</insert></var></template>
<template><path>main/none/deeper.tpl</path><execute><command>copy</command><path>x.tpl</path></execute></template>
<template><path>main/index.tpl/inside.tpl</path><var><name>n</name><finde>a</finde><insert>over</insert></var></template>)");
    // The menu rule does not put the earlier chain's text in place of @menu@ (the
    // chain's CRs became line breaks when the last rule read the file again).
    EXPECT_EQ(Out("main/index.tpl"), "<h1>@pageTitle@.menu{}\r\n.item{}\r\n @menu@</h1>\r\nПодвал\r\n");
    EXPECT_TRUE(run.problems.empty());
    // Entries follow template order. A chain's absent file is listed with the rule and the
    // template it was meant for, an absent template file once for all its rules. A path that goes
    // through a regular file, as in main/index.tpl/inside.tpl, also counts as absent.
    EXPECT_EQ(run.skipped, (std::vector<std::string>{"«main/menu.tpl»: правило «menu» для «main/index.tpl»",
                                                     "«main/footer.tpl»: все правила этого файла",
                                                     "«main/none/deeper.tpl»: все правила этого файла",
                                                     "«main/index.tpl/inside.tpl»: все правила этого файла"}));
    // The copy belonged to an absent template file, so it is left out with the other rules and
    // raises no problem.
    EXPECT_FALSE(fs::exists(out_ / "x.tpl"));
}

TEST_F(RulesRunTest, AChainFileThatExistsButCannotBeReadEndsTheRun) {
    // Something does exist at this path, so the rule is not skipped as for an absent file; the
    // failed read throws.
    fs::create_directories(out_ / "main" / "menu.tpl");  // a folder where the file should be
    EXPECT_THROW(Run(R"(<template><path>main/index.tpl</path>
  <var><name>menu</name><finde>@menu@</finde><insert>replace</insert>
    <compile><s><name>m</name><file>main/menu.tpl</file></s></compile></var></template>)"),
                 RoadError);
    // The chain fails before its rule rewrites the template file, so the old text is intact down
    // to its LF line ends.
    EXPECT_EQ(Out("main/index.tpl"), "<h1>@pageTitle@ @menu@</h1>\nFooter\n");
}

TEST_F(RulesRunTest, ChainResultsLiveForTheWholeRun) {
    // In rule b, "same" is stored again with the text of main/taken.tpl, but pick looks it up and
    // gets the menu.css text from rule a. The step in rule c has neither file nor compile_var and
    // so stores no result.
    Run(R"(
<template><path>main/index.tpl</path>
  <var><name>a</name><finde>@pageTitle@</finde><insert>replace</insert>
    <compile><s><name>same</name><file>css/menu.css</file></s></compile></var>
  <var><name>b</name><finde>@menu@</finde><insert>replace</insert>
    <compile><s><name>same</name><file>main/taken.tpl</file></s>
             <s><name>pick</name><compile_var>same</compile_var></s></compile></var>
</template>
<template><path>untouched.tpl</path>
  <var><name>c</name><finde>Footer</finde><insert>before</insert>
    <compile><s><name>nothing</name></s></compile></var>
</template>)");
    // The later "same" is found second: the lookup takes the first of the run.
    // The first chain's CRs became line breaks when the file was read again.
    EXPECT_EQ(Out("main/index.tpl"), "<h1>.menu{}\r\n.item{}\r\n .menu{}\r.item{}\r</h1>\r\nFooter\r\n");
    // A chain that adds nothing inserts the run's last result.
    EXPECT_EQ(Out("untouched.tpl"), "Footer.menu{}\r.item{}\r\r\n");
}

TEST_F(RulesRunTest, ChainStopsAfterStep100) {
    std::string steps = "<s><name>s1</name><file>css/menu.css</file></s>";
    // Each step builds on the one before, so the number of "+" signs tells how many steps ran.
    // Without the limit, 105 steps would give 104 of them.
    for (int k = 2; k <= 105; ++k)
        steps += "<s><name>s" + std::to_string(k) + "</name><compile_var>s" + std::to_string(k - 1) +
                 "</compile_var><finde>.menu</finde><insert>over</insert><code>+</code></s>";
    Run("<template><path>untouched.tpl</path><var><name>n</name><finde>Footer</finde><insert>replace</insert>"
        "<compile>" + steps + "</compile></var></template>");
    // Steps 2 to 100 each put one "+" in front.
    EXPECT_EQ(Out("untouched.tpl"), std::string(99, '+') + ".menu{}\r.item{}\r\r\n");
}

// Rules run in their order, so the rename has already taken the file away when the var needs it.
// This throws, unlike a template file that is absent from the start, and the finished rename is
// not undone.
TEST_F(RulesRunTest, TextRuleAfterRenameEndsTheRunWithAReadError) {
    EXPECT_THROW(Run(R"(<template><path>main/old.tpl</path>
  <execute><command>rename</command><path>main/moved.tpl</path></execute>
  <var><name>n</name><finde>old</finde><insert>over</insert></var></template>)"),
                 RoadError);
    EXPECT_EQ(ReadFile(out_ / "main" / "moved.tpl"), "old\n");
}

TEST_F(RulesRunTest, BadFileLoadsNothingAndReportsIt) {
    // Written directly, because Run would close the elements and make the XML well formed. The
    // failure comes back in loadError and is not thrown.
    WriteFile(dir_ / "vars_update.xml", "<rules><cobalt>");
    const RulesRun run = ApplyVarsUpdate(dir_ / "vars_update.xml", out_, "Cobalt");
    EXPECT_NE(run.loadError.find("Ошибка при загрузке документа"), std::string::npos);
    EXPECT_EQ(ReadFile(out_ / "untouched.tpl"), "Footer\n");
}

}  // namespace
}  // namespace tamarind
