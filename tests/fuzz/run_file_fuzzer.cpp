// The run file read back from untrusted bytes (a file left by a crash, cut short by a power cut,
// damaged or made by someone else): reading never crashes, takes time and memory in proportion to
// the bytes, and a run that reads writes back to the same bytes record by record. Budget: a file
// above 16 MiB is refused before it is read; 5 s and 512 MiB per input under the fuzzer.
#include "package/run_file.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    constexpr std::string_view identity = "0123456789abcdef";
    auto run = quizrun::parseRunFile(bytes, identity);
    if (!run) {
        if (run.error().detail.empty())
            std::abort();
        return 0;
    }
    if (run->goodBytes > size || run->identity != identity)
        std::abort();
    // Every event read is one the writer can write, and it reads back the same.
    for (const quizrun::RunEvent &e : run->events) {
        const std::string again = quizrun::runEventRecord(e);
        std::string file = quizrun::runFileLine(std::string("quizrun-run 1 ") + std::string(identity));
        std::string begin = "B 0 0 " + run->id + " - - - " + std::to_string(run->order.size());
        for (int q : run->order)
            begin += ' ' + std::to_string(q);
        file += quizrun::runFileLine(begin);
        file += quizrun::runFileLine(again);
        auto back = quizrun::parseRunFile(file, identity);
        if (e.kind == quizrun::RunEvent::Kind::Written)
            continue; // needs its result before it
        if (!back || back->events.size() != 1 || quizrun::runEventRecord(back->events[0]) != again)
            std::abort();
    }
    return 0;
}
