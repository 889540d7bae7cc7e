// A RapidCheck property run as one GoogleTest, bounded and seeded, so that a
// run of the suite is repeatable and keeps to its time. RC_PARAMS, when set,
// wins (for instance RC_PARAMS="seed=7 max_success=2000" for a longer hunt,
// or the "reproduce" string a failure printed).
#pragma once

#include <QtGlobal>
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/detail/TestListenerAdapter.h>
#include <sstream>
#include <string>

namespace corvane::test {

struct PropertyBounds {
    int cases = 100;   // successful cases before the property holds
    int maxSize = 100; // the size generators grow to
    // The body checks a table of fixed cases, not generated ones: it runs
    // once, whatever RC_PARAMS asks of the generated properties.
    bool fixedCases = false;
};

// The suite's seed: a failure seen in CI is the same failure on a desk.
inline constexpr uint64_t PropertySeed = 20261216;

template <typename Testable>
void CheckProperty(Testable&& testable, PropertyBounds bounds = {})
{
    using namespace rc::detail;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    TestMetadata metadata;
    metadata.id = std::string(info->test_suite_name()) + "/" + info->name();
    metadata.description = info->name();

    const Configuration& config = configuration();
    TestParams params = config.testParams;
    if (!qEnvironmentVariableIsSet("RC_PARAMS")) {
        params.seed = PropertySeed;
        params.maxSuccess = bounds.cases;
        params.maxSize = bounds.maxSize;
    }
    if (bounds.fixedCases)
        params.maxSuccess = 1;
    TestListenerAdapter listener;
    const TestResult result = checkProperty(toProperty(std::forward<Testable>(testable)), metadata, params,
                                            listener, config.reproduce);
    if (!result.template is<SuccessResult>()) {
        std::ostringstream text;
        printResultMessage(result, text);
        FAIL() << text.str() << "\nseed " << params.seed << ", " << params.maxSuccess
               << " cases (RC_PARAMS=\"seed=" << params.seed << "\" runs it again)";
    }
}

} // namespace corvane::test
