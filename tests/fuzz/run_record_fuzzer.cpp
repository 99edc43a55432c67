// The line of Results.jsonl built from untrusted bytes (a test's name and file names come from
// the package, a host or package name from the system, typed texts from the learner): it is always
// one line of valid JSON with no raw control byte, each text reads back as its bytes converted to
// UTF-8, and a grade is a number 0..1 or null.
#include "package/cp1251.h"
#include "package/run_record.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    // Fields separated by 0xFF: test, file, name, typed answer, package, grade bits.
    std::string parts[6];
    std::size_t k = 0;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) == 0xFF && k < 5)
            ++k;
        else
            parts[k] += c;
    }
    quizrun::RunRecord r;
    r.test = parts[0];
    r.name = parts[2];
    r.package = parts[4];
    r.host = parts[4];
    double grade = 0;
    std::memcpy(&grade, (parts[5] + std::string(8, '\0')).data(), sizeof grade);
    quizrun::QuestionRecord q;
    q.file = parts[1];
    q.mode = static_cast<std::uint8_t>(parts[5].empty() ? 0 : static_cast<unsigned char>(parts[5][0]) % 5);
    q.outcome = quizrun::QuestionOutcome::Answered;
    q.grade = grade;
    q.typed = parts[3];
    q.chosen = {0, 1};
    r.questions = {q};

    const std::string line = quizrun::runRecordLine(r);
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1)
        std::abort();
    for (char c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F)
            std::abort();
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded())
        std::abort();
    if (parsed["test"] != quizrun::cp1251ToUtf8(parts[0]) ||
        parsed["questions"][0]["file"] != quizrun::cp1251ToUtf8(parts[1]))
        std::abort();
    // A typed text is UTF-8 and reads back as itself (other bytes become U+FFFD).
    const bool utf8 = quizrun::utf8OrCp1251(parts[2]) == parts[2];
    if ((utf8 && parsed["name"] != parts[2]) || parsed["package"] != quizrun::utf8OrCp1251(parts[4]))
        std::abort();
    const auto &g = parsed["questions"][0]["grade"];
    if (!(g.is_null() || (g.is_number() && g.get<double>() >= 0 && g.get<double>() <= 1)))
        std::abort();
    if (g.is_number() && (grade >= 0 && grade <= 1) && g.get<double>() != grade && grade == grade)
        std::abort();
    return 0;
}
