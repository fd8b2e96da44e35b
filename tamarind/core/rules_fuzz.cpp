// Fuzz target for the rules file and the text rules: any bytes either load as a
// rules file or give a load error, never a crash; a text rule built from the
// input's first line either reports its pattern as invalid or edits the rest,
// and a rule with no mode gives the lines back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tamarind/core/road_error.h"
#include "tamarind/core/rules_engine.h"
#include "tamarind/core/text_rule.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "rules fuzz check failed: %s\n", what);
        std::abort();
    }
}

std::string Joined(std::string_view text) {
    std::vector<std::string> lines;
    tamarind::SplitText(text, lines, '\r');
    std::string out;
    for (const auto& line : lines) out += line + '\r';
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    tamarind::FlatRules rules;
    tamarind::XmlLoadError error;
    if (tamarind::LoadRulesFromMemory(input, "fuzz.xml", "Cobalt", rules, error)) {
        Check(rules.templates >= 0 && rules.maxRule >= 0, "counters");
        for (const auto& line : rules.list.Lines()) (void)rules.list.Value(line.substr(0, line.find('=')));
    } else {
        Check(!tamarind::XmlLoadErrorText(error).empty(), "load error text");
    }

    const std::size_t cut = input.find('\n');
    const std::string finde(input.substr(0, cut == std::string_view::npos ? input.size() : cut));
    const std::string_view text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    try {
        (void)tamarind::ApplyTextRuleToText(text, tamarind::TextRule{"name", finde, "over", "code"});
        Check(tamarind::ApplyTextRuleToText(text, tamarind::TextRule{"name", finde, "", "code"}) == Joined(text),
              "a rule without mode edits nothing");
    } catch (const tamarind::RoadError&) {
    }
    return 0;
}
