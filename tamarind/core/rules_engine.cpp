#include "tamarind/core/rules_engine.h"

#include "platform/text/cp1251.h"
#include "platform/text/text.h"
#include "tamarind/core/file_ops.h"
#include "tamarind/core/file_pool.h"
#include "tamarind/core/road_error.h"
#include "tamarind/core/text_rule.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <utility>

namespace tamarind {

namespace fs = std::filesystem;

namespace {

const std::string kEmpty;

bool IsValidUtf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t at = pos;
        if (platform::NextCodePoint(s, pos) == 0xFFFD && s.substr(at, 3) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

std::string AsUtf8(std::string_view bytes) { return IsValidUtf8(bytes) ? std::string(bytes) : platform::FromCp1251(bytes); }

// Line number (from 1) of bytes, without its line break.
std::string LineOf(std::string_view bytes, int number) {
    std::size_t start = 0;
    for (int line = 1; line < number; ++line) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view text = bytes.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return AsUtf8(text);
}

// The node's name as an XML DOM names it.
std::string NodeName(const xmlNode* node) {
    switch (node->type) {
        case XML_TEXT_NODE: return "#text";
        case XML_CDATA_SECTION_NODE: return "#cdata-section";
        case XML_COMMENT_NODE: return "#comment";
        case XML_ELEMENT_NODE:
            if (node->ns != nullptr && node->ns->prefix != nullptr)
                return std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" +
                       reinterpret_cast<const char*>(node->name);
            [[fallthrough]];
        default: return node->name != nullptr ? reinterpret_cast<const char*>(node->name) : "";
    }
}

bool IsBlankText(const xmlNode* node) {
    if (node->type != XML_TEXT_NODE) return false;
    for (const xmlChar* c = node->content; c != nullptr && *c != 0; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
    return true;
}

// The children a DOM without preserved white space shows: blank text between
// elements is dropped. Entity references are not expanded, so nothing below
// them is read.
std::vector<const xmlNode*> Children(const xmlNode* node) {
    std::vector<const xmlNode*> children;
    if (node->type == XML_ENTITY_REF_NODE) return children;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
        if (!IsBlankText(child)) children.push_back(child);
    return children;
}

// The flattening state of one run: template number T, rule number V, prefix P,
// saved prefix S and current key C.
class Flattener {
public:
    explicit Flattener(FlatRules& rules) : rules_(rules) {}

    void Node(const xmlNode* node) {
        const std::string n = platform::AsciiLower(NodeName(node));
        if (n == "template") {
            v_ = 1;
            ++rules_.templates;
        }
        if (n == "#text" || n == "#cdata-section") {
            c_ += "=";
            if (node->content != nullptr) c_ += reinterpret_cast<const char*>(node->content);
            rules_.list.Add(c_);
        } else if (n == "template") {
            p_ = "template" + std::to_string(rules_.templates) + "_";
        } else if (n == "var") {
            if (!InChain()) {
                p_ = "template" + std::to_string(rules_.templates) + "_var" + std::to_string(v_) + "_";
                ++v_;
                rules_.maxRule = std::max(rules_.maxRule, v_);
            }
        } else if (n == "execute") {
            p_ = "template" + std::to_string(rules_.templates) + "_execute" + std::to_string(v_) + "_";
            ++v_;
            rules_.maxRule = std::max(rules_.maxRule, v_);
        } else {
            c_ = p_ + n;
        }

        const std::vector<const xmlNode*> children = Children(node);
        const bool compile = n == "compile";
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (compile) {
                if (InChain()) {
                    p_ = s_ + "cmpl" + std::to_string(i + 1) + "_";
                } else {
                    s_ = p_;
                    p_ += "cmpl" + std::to_string(i + 1) + "_";
                }
            }
            Node(children[i]);
            if (compile && i + 1 == children.size()) p_.clear();
        }
    }

private:
    bool InChain() const { return p_.find("cmpl") != std::string::npos; }

    FlatRules& rules_;
    int v_ = 0;
    std::string p_, s_, c_;
};

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct CtxtFree {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// The parser's reason in the user's words; the parser's own text is kept in
// brackets as detail.
std::string ParseReason(const xmlError& e) {
    const char* ours = nullptr;
    switch (e.code) {
        case XML_ERR_DOCUMENT_EMPTY: ours = "документ пуст"; break;
        case XML_ERR_DOCUMENT_END: ours = "лишние данные после корневого элемента"; break;
        case XML_ERR_TAG_NAME_MISMATCH: ours = "закрывающий тег не совпадает с открывающим"; break;
        case XML_ERR_TAG_NOT_FINISHED: ours = "тег не закрыт"; break;
        case XML_ERR_GT_REQUIRED: ours = "ожидается символ \">\""; break;
        case XML_ERR_LT_IN_ATTRIBUTE: ours = "символ \"<\" в значении атрибута"; break;
        case XML_ERR_ATTRIBUTE_NOT_STARTED:
        case XML_ERR_ATTRIBUTE_WITHOUT_VALUE: ours = "атрибут без значения в кавычках"; break;
        case XML_ERR_ATTRIBUTE_REDEFINED: ours = "атрибут указан дважды"; break;
        case XML_ERR_NAME_REQUIRED: ours = "ожидается имя"; break;
        case XML_ERR_UNDECLARED_ENTITY:
        case XML_WAR_UNDECLARED_ENTITY: ours = "неизвестная ссылка на сущность"; break;
        case XML_ERR_ENTITYREF_SEMICOL_MISSING: ours = "ссылка на сущность без \";\""; break;
        case XML_ERR_INVALID_CHAR:
        case XML_ERR_INVALID_CHARREF: ours = "недопустимый символ"; break;
        case XML_ERR_INVALID_ENCODING:
        case XML_ERR_UNSUPPORTED_ENCODING: ours = "неверная кодировка"; break;
        case XML_ERR_STRING_NOT_CLOSED:
        case XML_ERR_LITERAL_NOT_FINISHED: ours = "строка в кавычках не закрыта"; break;
        case XML_ERR_COMMENT_NOT_FINISHED: ours = "комментарий не закрыт"; break;
        case XML_ERR_CDATA_NOT_FINISHED: ours = "раздел CDATA не закрыт"; break;
        case XML_ERR_RESERVED_XML_NAME:
        case XML_ERR_XMLDECL_NOT_FINISHED: ours = "неверное объявление XML"; break;
        default: break;
    }
    const std::string theirs = platform::TrimRight(e.message != nullptr ? e.message : "");
    std::string words = ours ? ours : "ошибка разбора XML (код " + std::to_string(e.code) + ")";
    if (!theirs.empty()) words += " (" + theirs + ")";
    return words;
}

// Keeps the first error the parser raises (set per thread in libxml2).
struct FirstError {
    bool seen = false;
    std::string message;
    int line = 0;
    int column = 0;

    static void Record(void* self, xmlErrorPtr e) {
        auto* first = static_cast<FirstError*>(self);
        if (first->seen || e == nullptr || e->level < XML_ERR_ERROR) return;
        first->seen = true;
        first->message = ParseReason(*e);
        first->line = e->line;
        first->column = e->int2;
    }
};

std::string Number(int n) { return std::to_string(n); }

bool FileExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    struct stat x {}, y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::string RefusedPath(std::string_view rulePath) {
    return "Путь «" + std::string(rulePath) +
           "» из файла правил ведёт за пределы каталога обновленных шаблонов: правило пропущено";
}

// A file the template does not have: no entry under that name (a file that
// exists but cannot be read is not absent).
bool Absent(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::string MissingTemplate(std::string_view rulePath) {
    return "«" + std::string(rulePath) + "»: все правила этого файла";
}

std::string MissingChainFile(std::string_view file, std::string_view rule, std::string_view templatePath) {
    return "«" + std::string(file) + "»: правило «" + std::string(rule) + "» для «" + std::string(templatePath) + "»";
}

std::string Cp(const std::string& utf8) { return platform::ToCp1251(utf8); }

// The results of the compile chains of one run, in the order made.
class CompiledList {
public:
    void Add(std::string name, std::string text) { items_.emplace_back(std::move(name), std::move(text)); }
    bool Empty() const { return items_.empty(); }
    const std::string& Last() const { return items_.back().second; }
    const std::string& Value(std::string_view name) const {
        for (const auto& item : items_)
            if (EqualsAsciiNoCase(item.first, name)) return item.second;
        return kEmpty;
    }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

}  // namespace

void RulesList::Add(std::string line) {
    const std::size_t eq = line.find('=');
    const std::string key = platform::AsciiLower(std::string_view(line).substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    if (firstByKey_.emplace(key, values_.size()).second) values_.push_back(std::move(value));
    lines_.push_back(std::move(line));
}

const std::string& RulesList::Value(std::string_view key) const {
    const auto it = firstByKey_.find(platform::AsciiLower(key));
    return it == firstByKey_.end() ? kEmpty : values_[it->second];
}

std::string XmlLoadErrorText(const XmlLoadError& error) {
    std::string text = "Ошибка при загрузке документа [\"" + error.url + " ]\n" + error.reason + "\n\n";
    if (error.line > 0)
        text += "строка " + Number(error.line) + ", символ " + Number(error.linepos) + "\n" + error.srcText;
    return text;
}

bool LoadRulesFromMemory(std::string_view bytes, const std::string& url, std::string_view edition,
                         FlatRules& rules, XmlLoadError& error) {
    xmlInitParser();
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt) throw RoadError("Не хватает памяти для чтения файла правил");
    // No network, no DTD loading, no entity substitution.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // The first error tells where the file went wrong; later ones follow from it.
    FirstError first;
    xmlSetStructuredErrorFunc(&first, &FirstError::Record);
    std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()),
                                                           url.c_str(), nullptr, options));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!doc || !ctxt->wellFormed || xmlDocGetRootElement(doc.get()) == nullptr) {
        error = XmlLoadError{};
        error.url = url;
        if (first.seen) {
            error.reason = first.message;
            error.line = first.line;
            error.linepos = first.column;
        } else {
            error.reason = "документ пуст или не является XML";
        }
        if (error.line > 0) error.srcText = LineOf(bytes, error.line);
        return false;
    }

    const std::string name = platform::AsciiLower(edition);
    Flattener flattener(rules);
    for (const xmlNode* child : Children(xmlDocGetRootElement(doc.get())))
        if (NodeName(child) == name) flattener.Node(child);
    return true;
}

bool LoadRules(const fs::path& rulesFile, std::string_view edition, FlatRules& rules, XmlLoadError& error) {
    std::string bytes;
    try {
        bytes = ReadWholeFile(rulesFile);
    } catch (const RoadError& e) {
        error = XmlLoadError{};
        error.url = rulesFile.string();
        error.reason = e.what();
        return false;
    }
    return LoadRulesFromMemory(bytes, rulesFile.string(), edition, rules, error);
}

bool PathUnder(const fs::path& root, std::string_view rulePath, fs::path& result) {
    std::string path(rulePath);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.front() == '/') return false;
    fs::path relative;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") relative /= part;
        start = end + 1;
    }
    if (relative.empty()) return false;
    result = root / relative;
    return true;
}

bool RunFileCommand(const fs::path& file, const fs::path& target, std::string_view command,
                    std::vector<std::string>& problems) {
    if (EqualsAsciiNoCase(command, "copy")) {
        if (SameFile(file, target)) return true;
        std::string reason;
        if (!CopyRegularFile(file, target, &reason))
            problems.push_back("Не удалось скопировать " + Quoted(file) + " в " + Quoted(target) + ": " + reason);
        return true;
    }
    if (EqualsAsciiNoCase(command, "rename")) {
        int rc = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace switch: a new link never
            // replaces an existing name either.
            rc = ::link(file.c_str(), target.c_str());
            if (rc == 0) ::unlink(file.c_str());
        }
        if (rc != 0) {
            const int err = errno;
            problems.push_back("Не удалось переименовать " + Quoted(file) + " в " + Quoted(target) + ": " +
                               (err == EEXIST || FileExists(target) ? std::string("такой файл уже есть")
                                                                    : FailureReason(err)));
        }
        return true;
    }
    return false;
}

namespace {

// Rule v of a template (tkey "templateN") as the rules list gives it.
struct RuleEntry {
    RuleEntry(const RulesList& list, const std::string& tkey, int v)
        : vkey(tkey + "_var" + Number(v) + "_"),
          name(list.Value(vkey + "name")),
          finde(list.Value(vkey + "finde")),
          mode(list.Value(vkey + "insert")),
          code(list.Value(vkey + "code")),
          command(list.Value(tkey + "_execute" + Number(v) + "_command")),
          target(list.Value(tkey + "_execute" + Number(v) + "_path")) {}
    // A text rule, or a file command with its path; else the rule is left out.
    bool Present() const {
        return (!name.empty() && !finde.empty() && !mode.empty()) || (!command.empty() && !target.empty());
    }

    const std::string vkey;  // "templateN_varV_"
    const std::string& name;
    const std::string& finde;
    const std::string& mode;
    const std::string& code;
    const std::string& command;
    const std::string& target;
};

// The rules of one template, applied in turn on the caller's thread: text
// rules, chains and file commands, from the existence check of the template
// file on.
void ApplyTemplate(const RulesList& list, int t, int maxRule, const std::string& path, const fs::path& templateFile,
                   const fs::path& outputFolder, CompiledList& compiled, RulesRun& run) {
    const std::string tkey = "template" + Number(t);
    if (Absent(templateFile)) {
        run.skipped.push_back(MissingTemplate(path));
        return;
    }
    if (!IsRegularFile(templateFile)) return;

    for (int v = 1; v <= maxRule; ++v) {
        const RuleEntry rule(list, tkey, v);
        if (!rule.Present()) continue;
        const std::string& vkey = rule.vkey;
        const std::string& name = rule.name;
        const std::string& finde = rule.finde;
        const std::string& mode = rule.mode;
        const std::string& command = rule.command;
        const std::string& target = rule.target;

        if (!list.Value(vkey + "cmpl1_name").empty()) {
            bool fileMissing = false;
            for (int k = 1;;) {
                const std::string skey = vkey + "cmpl" + Number(k) + "_";
                const std::string& stepName = list.Value(skey + "name");
                const std::string& compileVar = list.Value(skey + "compile_var");
                const std::string& file = list.Value(skey + "file");
                const TextRule step{Cp(stepName), Cp(list.Value(skey + "finde")), Cp(list.Value(skey + "insert")),
                                    Cp(list.Value(skey + "code"))};
                ++k;
                if (!file.empty()) {
                    fs::path source;
                    if (!PathUnder(outputFolder, file, source)) {
                        run.problems.push_back(RefusedPath(file));
                    } else if (Absent(source)) {
                        // Without this text the chain cannot make what the rule inserts.
                        run.skipped.push_back(MissingChainFile(file, name, path));
                        fileMissing = true;
                        break;
                    } else {
                        compiled.Add(stepName, ApplyTextRuleToFileText(source, step));
                    }
                } else if (!compileVar.empty()) {
                    compiled.Add(stepName, ApplyTextRuleToText(compiled.Value(compileVar), step));
                }
                if (k > 100 || stepName.empty()) break;
            }
            if (!fileMissing && !compiled.Empty())
                ApplyTextRuleToFile(templateFile, TextRule{Cp(name), Cp(finde), Cp(mode), compiled.Last()});
        } else if (!command.empty()) {
            fs::path targetFile;
            if (target.empty()) continue;
            if (PathUnder(outputFolder, target, targetFile))
                RunFileCommand(templateFile, targetFile, command, run.problems);
            else
                run.problems.push_back(RefusedPath(target));
        } else {
            ApplyTextRuleToFile(templateFile, TextRule{Cp(name), Cp(finde), Cp(mode), Cp(rule.code)});
        }
    }
}

// The text rules of template t when it has nothing else: no chain, no file
// command, and every search text a valid pattern. Such a template reads and
// writes its own file only, so it may run beside others that do the same.
bool PlainTextRules(const RulesList& list, int t, int maxRule, std::vector<TextRule>& rules) {
    const std::string tkey = "template" + Number(t);
    for (int v = 1; v <= maxRule; ++v) {
        const RuleEntry entry(list, tkey, v);
        if (!entry.Present()) continue;
        if (!entry.command.empty() || !list.Value(entry.vkey + "cmpl1_name").empty()) return false;
        TextRule rule{Cp(entry.name), Cp(entry.finde), Cp(entry.mode), Cp(entry.code)};
        if (!SearchCompiles(rule.finde)) return false;
        rules.push_back(std::move(rule));
    }
    return true;
}

// Templates of plain text rules gathered in template order and applied by the
// road's workers: the templates of one file one after the other, different
// files side by side, each asking the stop hook before it begins. A failure
// does not stop the other files; once all have ended, the failure of the
// first template in order is thrown, as the same rules applied one template
// after the other would have thrown it. A stop drops what has not begun.
class PlainTemplates {
public:
    explicit PlainTemplates(SharedStopCheck& stopCheck) : stopCheck_(stopCheck) {}

    void Add(int t, fs::path file, std::vector<TextRule> rules) {
        const auto [at, added] = fileIndex_.emplace(file.string(), files_.size());
        if (added) files_.emplace_back();
        files_[at->second].push_back(Template{t, std::move(file), std::move(rules)});
    }

    // Applies what was gathered and starts afresh.
    void Apply() {
        std::vector<std::vector<Template>> files;
        files.swap(files_);
        fileIndex_.clear();
        if (files.empty()) return;
        if (files.size() == 1) {
            for (const Template& one : files.front()) {
                stopCheck_();
                ApplyRules(one);
            }
            return;
        }
        // The first failure of each file: its template and what it threw.
        std::vector<std::pair<int, std::exception_ptr>> failures(files.size());
        {
            platform::JobGroup group(FilePool());
            for (std::size_t first = 0; first < files.size(); first += kFilesPerJob) {
                const std::size_t end = std::min(files.size(), first + kFilesPerJob);
                group.Submit([this, &files, &failures, first, end](std::uint64_t, std::stop_token stop) {
                    for (std::size_t f = first; f < end; ++f) {
                        for (const Template& one : files[f]) {
                            if (stop.stop_requested()) return;
                            stopCheck_();  // a stop ends the job and the group
                            try {
                                ApplyRules(one);
                            } catch (...) {
                                // The file's later templates would not have run.
                                failures[f] = {one.number, std::current_exception()};
                                break;
                            }
                        }
                    }
                });
            }
            group.Wait();
            group.ThrowIfFailed();
        }
        const std::pair<int, std::exception_ptr>* first = nullptr;
        for (const auto& failure : failures)
            if (failure.second && (!first || failure.first < first->first)) first = &failure;
        if (first) std::rethrow_exception(first->second);
    }

private:
    // Template files one job works on.
    static constexpr std::size_t kFilesPerJob = 8;

    struct Template {
        int number;
        fs::path file;
        std::vector<TextRule> rules;
    };

    static void ApplyRules(const Template& one) {
        for (const TextRule& rule : one.rules) ApplyTextRuleToFile(one.file, rule);
    }

    SharedStopCheck& stopCheck_;
    std::vector<std::vector<Template>> files_;  // a file's templates in order; files in order of first use
    std::unordered_map<std::string, std::size_t> fileIndex_;
};

}  // namespace

RulesRun ApplyVarsUpdate(const fs::path& rulesFile, const fs::path& outputFolder, std::string_view edition,
                         const BeforeEachFile& beforeEachFile) {
    RulesRun run;
    FlatRules rules;
    XmlLoadError error;
    if (!LoadRules(rulesFile, edition, rules, error)) {
        run.loadError = XmlLoadErrorText(error);
        return run;
    }
    if (rules.list.Empty() || rules.templates < 1) return run;

    const RulesList& list = rules.list;
    CompiledList compiled;
    SharedStopCheck stopCheck(beforeEachFile);
    // Plain text templates wait here until a template with more in it comes
    // (it may read or move their files) or the last one is done; each asks
    // the stop hook when its turn comes, every other template here.
    PlainTemplates plain(stopCheck);
    for (int t = 1; t <= rules.templates; ++t) {
        const std::string& path = list.Value("template" + Number(t) + "_path");
        if (path.empty()) {
            stopCheck();
            continue;
        }
        fs::path templateFile;
        if (!PathUnder(outputFolder, path, templateFile)) {
            stopCheck();
            run.problems.push_back(RefusedPath(path));
            continue;
        }
        std::vector<TextRule> textRules;
        if (PlainTextRules(list, t, rules.maxRule, textRules)) {
            // Plain templates change no file's existence, so theirs is known now.
            if (IsRegularFile(templateFile)) {
                plain.Add(t, std::move(templateFile), std::move(textRules));
                continue;
            }
            stopCheck();
            if (Absent(templateFile)) run.skipped.push_back(MissingTemplate(path));
            continue;
        }
        plain.Apply();
        stopCheck();
        ApplyTemplate(list, t, rules.maxRule, path, templateFile, outputFolder, compiled, run);
    }
    plain.Apply();
    return run;
}

}  // namespace tamarind
