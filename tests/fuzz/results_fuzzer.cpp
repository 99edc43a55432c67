// Results.jsonl and Results.txt of untrusted bytes: reading never crashes or hangs, a line over
// 1 MiB is refused without being kept, and what is read always makes a table (also a column per
// question, with marks) and a report whose JSON parses and whose page holds no script but its own.
// The same bytes are read as both formats.
#include "item_analysis.h"
#include "results_log.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::vector<quizpack::RunRecord> runs;
    quizpack::Marks marks;
    if (quizpack::parseMarks("2:0,3:50,4:70,5:85", marks))
        std::abort();
    quizpack::AnalysisOptions options;
    options.includeInterrupted = size % 2 == 0;
    options.marks = &marks;
    options.matrixRows = 3;
    quizpack::ItemAnalysis analysis(options);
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
    quizpack::TableOptions wide;
    wide.wide = true;
    wide.marks = &marks;
    if (!nlohmann::json::accept(quizpack::resultsJson(runs, wide)))
        std::abort();
    (void)quizpack::resultsCsv(runs, wide);
    const auto figures = analysis.figures();
    if (!nlohmann::json::accept(quizpack::reportJson(figures, &marks)))
        std::abort();
    quizpack::ReportPage page;
    page.marks = &marks;
    const std::string html = quizpack::reportHtml(figures, page);
    const std::size_t script = html.find("<script");
    if (script == std::string::npos || html.find("<script", script + 1) != std::string::npos ||
        html.compare(script + 8, quizpack::reportScript().size(), quizpack::reportScript()) != 0)
        std::abort();
    return 0;
}
