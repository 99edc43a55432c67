// Results.jsonl and Results.txt of untrusted bytes: reading never crashes or hangs, a line over
// 1 MiB is refused without being kept, and what is read always makes a table and a report whose
// JSON parses. The same bytes are read as both formats.
#include "item_analysis.h"
#include "results_log.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::vector<quizpack::RunRecord> runs;
    quizpack::ItemAnalysis analysis(size % 2 == 0);
    std::size_t problems = 0;
    auto onProblem = [&](const std::string &p) {
        if (p.empty())
            std::abort();
        ++problems;
    };
    quizpack::readResultsJsonl(
        bytes, "f", true,
        [&](quizpack::RunRecord &run) {
            analysis.add(run);
            runs.push_back(run);
        },
        onProblem);
    quizpack::readResultsJsonl(
        bytes, "f", false, [&](quizpack::RunRecord &) {}, onProblem);
    quizpack::readResultsTxt(
        bytes, "f", [&](quizpack::RunRecord &run) { runs.push_back(run); }, onProblem);
    quizpack::sortByStart(runs);
    if (!nlohmann::json::accept(quizpack::resultsJson(runs)))
        std::abort();
    const std::string csv = quizpack::resultsCsv(runs);
    const auto figures = analysis.figures();
    if (!nlohmann::json::accept(quizpack::reportJson(figures)))
        std::abort();
    const std::string html = quizpack::reportHtml(figures);
    if (html.find("<script") != std::string::npos)
        std::abort();
    return 0;
}
