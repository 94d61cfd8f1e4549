// The host's cookie and procedure: empty until set, and safe to read while the host's thread
// writes them.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VisualSignature.h"

using Orbel::VisualSignature;

namespace {

OSStatus firstHost(void*, OSType, PlayerMessageInfo*) { return noErr; }
OSStatus secondHost(void*, OSType, PlayerMessageInfo*) { return unimpErr; }

}  // namespace

// Runs first in this program: nothing has set the signature yet.
TEST(VisualSignatureTest, EmptyBeforeTheHostSetsIt) {
    EXPECT_EQ(VisualSignature::getAppCookie(), nullptr);
    EXPECT_EQ(VisualSignature::getAppProc(), nullptr);
}

TEST(VisualSignatureTest, ReadersSeeOnlyValuesThatWereSet) {
    int cookies[2];
    VisualSignature::setAppCookie(&cookies[0]);
    VisualSignature::setAppProc(&firstHost);
    std::atomic<bool> stop{false};
    std::atomic<int> strangeReads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            void* cookie = VisualSignature::getAppCookie();
            ITAppProcPtr procedure = VisualSignature::getAppProc();
            if (cookie != &cookies[0] && cookie != &cookies[1]) ++strangeReads;
            if (procedure != &firstHost && procedure != &secondHost) ++strangeReads;
        }
    });
    for (int round = 0; round < 2000; ++round) {
        VisualSignature::setAppCookie(&cookies[round % 2]);
        VisualSignature::setAppProc(round % 2 ? &secondHost : &firstHost);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(strangeReads.load(), 0);
    EXPECT_EQ(VisualSignature::getAppCookie(), &cookies[1]);
    EXPECT_EQ(VisualSignature::getAppProc(), &secondHost);
}
