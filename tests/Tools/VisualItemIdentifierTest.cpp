/*
 * Checks that identifiers with the same name share a token, that unnamed ones get a new token, and
 * that comparison goes by token alone. Tokens come from one counter for the whole process, so the
 * first test depends on running before anything else has made an identifier, and the wrap test
 * leaves the counter changed for the tests after it.
 */
#include "VisualItemIdentifier.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "LogCapture.h"

using Orbel::VisualItemIdentifier;

TEST(VisualItemIdentifier, FirstTokenOfAFreshProcessIsTwo) {
    // This is the first identifier this test program makes.
    VisualItemIdentifier first;
    EXPECT_EQ(first.getToken(), 2u);
}

TEST(VisualItemIdentifier, SameNameSharesTokenAndUnnamedNeverMatchesLaterNamed) {
    VisualItemIdentifier fps1("fps");
    VisualItemIdentifier fps2("fps");
    EXPECT_EQ(fps1, fps2);
    VisualItemIdentifier unnamed;
    VisualItemIdentifier named("named later");
    EXPECT_NE(unnamed, named);
    EXPECT_STREQ(fps2.getName(), "fps");
}

TEST(VisualItemIdentifier, EqualityIsByTokenOnly) {
    // The two argument constructor takes the token as given, so different names can be made equal,
    // and a later letter can sort first.
    EXPECT_EQ(VisualItemIdentifier("a", 77), VisualItemIdentifier("b", 77));
    EXPECT_TRUE(VisualItemIdentifier("z", 3) < VisualItemIdentifier("a", 4));
}

TEST(VisualItemIdentifier, LongNamesAreCutAndStillShareATokenWithTheirCutForm) {
    std::string longName(300, 'x');
    VisualItemIdentifier cut(longName.c_str());
    // One place of the capacity goes to the terminator, so 300 characters are cut to 127. The cut
    // has to happen before the name is looked up, or the long and the short form would get
    // different tokens.
    EXPECT_EQ(std::string(cut.getName()).size(), VisualItemIdentifier::kNameCapacity - 1);
    EXPECT_EQ(cut, VisualItemIdentifier(std::string(127, 'x').c_str()));
}

TEST(VisualItemIdentifier, TokenCounterWrapsToTwoWithALogLine) {
    // The counter holds the token handed out last, so the next call gives the largest 32-bit
    // value. The one after it restarts at 2, skipping 0 and 1.
    VisualItemIdentifier::setTokenCounterForTesting(0xFFFFFFFEu);
    EXPECT_EQ(VisualItemIdentifier::getNextToken(), 0xFFFFFFFFu);
    QuorvaneTest::LogCapture log;
    EXPECT_EQ(VisualItemIdentifier::getNextToken(), 2u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERR: getNextToken: MAX exceeded"});
    EXPECT_EQ(VisualItemIdentifier::getNextToken(), 3u);
}

TEST(VisualItemIdentifier, ConcurrentCreationNeverSharesATokenAndNamesAgree) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    // Every thread writes only to its own slot, and both outer vectors have their full size before
    // the threads start, so the test needs no lock of its own.
    std::vector<std::vector<uint32_t>> unnamedTokens(kThreads);
    std::vector<uint32_t> namedTokens(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &unnamedTokens, &namedTokens] {
            namedTokens[t] = VisualItemIdentifier("shared name made on many threads").getToken();
            for (int i = 0; i < kPerThread; ++i) unnamedTokens[t].push_back(VisualItemIdentifier().getToken());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<uint32_t> all;
    for (const auto& tokens : unnamedTokens) all.insert(tokens.begin(), tokens.end());
    // A set drops duplicates, so it reaches 4 * 2000 = 8000 only if no token was given out twice.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
    for (uint32_t token : namedTokens) EXPECT_EQ(token, namedTokens[0]);
}
