// The rules file "lib/vars_update.xml": its edition's part is flattened into
// key=value lines (template1_var2_cmpl3_name and so on), then templates and
// rules are walked by number and applied to the output folder's files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tamarind/core/road_stop.h"

namespace tamarind {

// Where the rules file failed to load, as the parser told it.
struct XmlLoadError {
    std::string url;      // the file
    std::string reason;   // the parser's own text
    int line = 0;         // 0 when unknown
    int linepos = 0;
    std::string srcText;  // the offending line of the file
};

// "Ошибка при загрузке документа [\"<url> ]" and the reason, then the line,
// the position and the text of that line when the line is known.
std::string XmlLoadErrorText(const XmlLoadError& error);

// The flattened rules: lines of key=value, where the key is everything before
// the first "=". Lookups ignore the case of A-Z and take the first line with
// the key; a key without a line gives "".
class RulesList {
public:
    void Add(std::string line);
    const std::string& Value(std::string_view key) const;
    const std::vector<std::string>& Lines() const { return lines_; }
    bool Empty() const { return lines_.empty(); }

private:
    std::vector<std::string> lines_;
    std::unordered_map<std::string, std::size_t> firstByKey_;  // folded key -> index in values_
    std::vector<std::string> values_;
};

// The flattened edition of a rules file and its counters.
struct FlatRules {
    RulesList list;
    int templates = 0;  // T: templates read
    int maxRule = 0;    // M: one more than the highest rule number used
};

// Parses the rules file (no network, no external entities or DTDs) and
// flattens every child of the root element named exactly edition folded to
// lower case. Returns false and fills error when the file does not load.
bool LoadRules(const std::filesystem::path& rulesFile, std::string_view edition, FlatRules& rules,
               XmlLoadError& error);
// The same from bytes already in memory; url names them in errors.
bool LoadRulesFromMemory(std::string_view bytes, const std::string& url, std::string_view edition,
                         FlatRules& rules, XmlLoadError& error);

// What one run of the engine reports.
struct RulesRun {
    std::string loadError;              // XmlLoadErrorText when the file did not load
    std::vector<std::string> problems;  // refused paths, failed file commands
    std::vector<std::string> skipped;   // files the template lacks, and the rules left out for them
};

// One run over outputFolder with the rules of edition ("Fennel", "Cobalt").
// Rule paths that leave the output folder are refused and listed in problems.
// A template may lack files the rules name: a template file that does not
// exist has its rules left out, and a rule whose chain reads a file that does
// not exist is left out whole; each such file is listed in skipped. Throws
// RoadError when a file that exists cannot be read or written, when a file
// command took away the template file its later rules need, or when a search
// text is no valid pattern; files already rewritten stay.
// Templates whose rules are text rules alone (no chain, no file command) each
// touch their own file only: they are applied by the road's workers
// (FilePool), different files side by side, the templates of one file in
// order, and always after the templates before them that do more. What is
// reported does not depend on the workers: problems and skipped come in
// template order, and of several failures the first template's is thrown
// (the others' files are still done; a bad search text ends the run at its
// template, as in order). beforeEachFile is called once a template file (all
// rules of a file are applied or none), on this thread or on a worker, one
// call at a time; what it throws ends the run: no template file begins after
// it.
RulesRun ApplyVarsUpdate(const std::filesystem::path& rulesFile, const std::filesystem::path& outputFolder,
                         std::string_view edition, const BeforeEachFile& beforeEachFile = {});

// "copy" (any letter case) copies file onto target, overwriting it; "rename"
// moves it, but never onto an existing file. Target folders are not created.
// False when the command is neither; a failure is added to problems.
bool RunFileCommand(const std::filesystem::path& file, const std::filesystem::path& target,
                    std::string_view command, std::vector<std::string>& problems);

// A rule's path ("/" or "\" between folders) under root; false when it is
// empty, absolute or climbs out with "..".
bool PathUnder(const std::filesystem::path& root, std::string_view rulePath, std::filesystem::path& result);

}  // namespace tamarind
