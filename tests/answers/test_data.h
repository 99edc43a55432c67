#pragma once
// Variants for the widget tests, written as UTF-8 and stored as Windows-1251.

#include "package/question.h"
#include "package/text_utils.h"

#include <QApplication>
#include <QWidget>

#include <initializer_list>
#include <vector>

namespace quizrun::testing {

inline Variant variant(int value, const char *utf8 = "")
{
    Variant v;
    v.Value = static_cast<std::int8_t>(value);
    v.Text = cp1251Text(utf8);
    v.AttachFile = std::string(kNoAttachment);
    return v;
}

inline std::vector<Variant> variants(std::initializer_list<std::pair<int, const char *>> list)
{
    std::vector<Variant> out;
    for (const auto &[value, text] : list)
        out.push_back(variant(value, text));
    return out;
}

} // namespace quizrun::testing
