// The values of one answer of a console form.
#include <gtest/gtest.h>

#include "platform/console_form.h"

using kelvor::platform::split_values;

TEST(ConsoleForm, AnswerSplitIntoValuesWithEmptyOnes) {
    using V = std::vector<std::optional<std::string>>;
    const std::string none = "-";   // stands for an empty value in the table
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"1 2", {"1", "2"}},   {" 1 ,  2 ", {"1", "2"}}, {"1,,3", {"1", "-", "3"}},
        {",2", {"-", "2"}},    {" , 2", {"-", "2"}},     {"1, ,3", {"1", "-", "3"}},
        {"1\t2,", {"1", "2"}}, {"", {}},
    };
    for (const auto& [answer, want] : cases) {
        V expected;
        for (const std::string& w : want) expected.push_back(w == none ? std::nullopt : std::optional(w));
        EXPECT_EQ(split_values(answer), expected) << "'" << answer << "'";
    }
}
