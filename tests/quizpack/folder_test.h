#pragma once
// A test fixture with a private temporary folder, removed after the test: root is its path
// without the trailing slash.

#include "package/file_utils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quizpack::testing {

class FolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto t = quizrun::TempFolder::create();
        ASSERT_TRUE(t);
        m_temp.emplace(std::move(*t));
        root = m_temp->path();
        root.pop_back();
    }

    std::optional<quizrun::TempFolder> m_temp;
    std::string root;
};

} // namespace quizpack::testing
