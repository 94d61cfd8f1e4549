/*
 * Checks pictures against an offscreen canvas: encoded bytes are collected, announced through the
 * notification queue, decoded into a texture, copied, and reduced to a colour histogram on a
 * worker thread. The fixture gives each test a temporary configuration folder and a 200 by 100
 * canvas, and empties the queue so that a test sees just its own notifications. The histogram
 * tests need a fixed order: start the worker, wait until no thread is left, take the
 * notifications, then read the result from the one that carries it.
 */
#include "VisualImage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "OffscreenGraphics.h"
#include "TestPictureFiles.h"
#include "VisualGraphics.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualPreferences.h"
#include "VisualThreadingManager.h"

using Orbel::PixelRect;
using Orbel::VisualImage;
using Orbel::VisualItemIdentifier;
using Orbel::VisualNotification;
using Orbel::VisualNotificationQueue;
using Orbel::VisualPreferences;
using Orbel::VisualThreadingManager;
using QuorvaneTest::OffscreenGraphics;
namespace fs = std::filesystem;

namespace {

typedef VisualImage::PixelColorHistogramValue HistogramValue;

/// The histogram runs on a worker, a std::thread of the threading manager (so these tests also
/// run under ThreadSanitizer). Waits until every worker has ended and been reaped.
bool waitForWorkers() {
    // A worker that hangs makes the function return false after 20 seconds, so the calling
    // assertion fails instead of blocking the whole run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        VisualThreadingManager::update();
        if (VisualThreadingManager::getNumberOfCurrentlyRunningThreads() == 0) return true;
        std::this_thread::yield();
    }
    return false;
}

// Calls update() once, then pops until the queue is empty and returns the notifications by value
// in the order they came out. Nothing a notification points at is freed here, so ownership stays
// with the test.
std::vector<VisualNotification> takeReadyNotifications() {
    VisualNotificationQueue::update();
    std::vector<VisualNotification> notifications;
    while (VisualNotificationQueue::size() > 0) notifications.push_back(VisualNotificationQueue::pop());
    return notifications;
}

}  // namespace

class VisualImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, which is why the pattern is a
        // modifiable string and is passed through data().
        std::string pattern = (fs::temp_directory_path() / "quorvane-image-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        setenv("QUORVANE_CONFIG_DIR", folder.c_str(), 1);
        canvas = std::make_unique<OffscreenGraphics>(200, 100);
        // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs and
        // removes the folder.
        ASSERT_TRUE(canvas->isReady());
        takeReadyNotifications();
    }
    void TearDown() override {
        canvas.reset();
        // The threads go before the queue because a histogram worker posts its result there.
        VisualThreadingManager::dispose();
        VisualNotificationQueue::dispose();
        VisualPreferences::dispose();
        unsetenv("QUORVANE_CONFIG_DIR");
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    /// The quadrant picture written as a file and read back, as the host would send it.
    std::string coverFile(uint32_t width, uint32_t height) const {
        const QuorvaneTest::TestPicture cover = QuorvaneTest::makeQuadrantPicture(width, height, false);
        const std::string path = (fs::path(folder) / "cover.jpg").string();
        QuorvaneTest::writeFile(path, QuorvaneTest::encodeJPEG(cover, QuorvaneTest::JPEGKind::kBaseline));
        return QuorvaneTest::readFile(path);
    }

    std::string folder;
    std::unique_ptr<OffscreenGraphics> canvas;
};

TEST_F(VisualImageTest, LoadedBytesAnnounceTheImageAndAreDecodedOnTheRenderThread) {
    const std::string bytes = coverFile(120, 80);
    auto image = std::make_unique<VisualImage>();
    ASSERT_TRUE(image->addData(bytes.data(), bytes.size()));
    const VisualItemIdentifier coverIdentifier("albumCoverArtwork");
    image->dataLoadDidEnd(coverIdentifier);

    std::vector<VisualNotification> notifications = takeReadyNotifications();
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].getKey(), Orbel::kLoadingEncodedImageDataCompletedMsg);
    EXPECT_EQ(notifications[0].getIdentifier(), coverIdentifier);
    // Fatal on purpose: the pointer is cast and dereferenced below.
    ASSERT_EQ(notifications[0].getPointer(), image.get());

    // The announcement comes before any decoding, so the image still counts as empty although all
    // its bytes are loaded.
    EXPECT_TRUE(image->isEmpty());
    auto* announced = static_cast<VisualImage*>(notifications[0].getPointer());
    // Decoding goes through the pointer in the notification, as a receiver would do it. The
    // unique_ptr above stays the owner, so the pointer must not be deleted.
    ASSERT_TRUE(announced->initWithLoadedEncodedData());
    EXPECT_FALSE(image->isEmpty());
    EXPECT_FALSE(image->hasData());  // the encoded bytes are freed once decoded
    EXPECT_EQ(image->getWidth(), 120u);
    EXPECT_EQ(image->getHeight(), 80u);
}

TEST_F(VisualImageTest, BytesThatAreNoPictureLeaveTheImageEmpty) {
    VisualImage image;
    // Cutting the file to its first 300 bytes leaves a valid beginning without the rest. addData
    // still accepts it, so the damage shows up at decoding.
    const std::string bytes = coverFile(40, 40).substr(0, 300);
    ASSERT_TRUE(image.addData(bytes.data(), bytes.size()));
    QuorvaneTest::LogCapture log;
    EXPECT_FALSE(image.initWithLoadedEncodedData());
    EXPECT_TRUE(log.contains("JPEG picture refused"));
    EXPECT_TRUE(image.isEmpty());
    // The encoded bytes are released after a failed decode just as after a successful one.
    EXPECT_FALSE(image.hasData());
    EXPECT_FALSE(VisualImage().initWithLoadedEncodedData());  // nothing loaded at all
}

TEST_F(VisualImageTest, ACopyIsTheSamePictureInATextureOfItsOwn) {
    const std::string bytes = coverFile(64, 64);
    VisualImage image;
    ASSERT_TRUE(image.initWithEncodedData(bytes.data(), bytes.size()));
    image.setBlendMode(Orbel::kKeepBlendState);
    // clone() returns a raw pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<VisualImage> copy(image.clone());
    EXPECT_EQ(copy->getIdentifier(), image.getIdentifier());
    EXPECT_NE(copy->getTextureContainer()->getTextureName(), image.getTextureContainer()->getTextureName());
    EXPECT_EQ(copy->getWidth(), 64u);
    EXPECT_EQ(copy->getBlendMode(), Orbel::kKeepBlendState);
    EXPECT_FALSE(copy->isEmpty());
}

TEST_F(VisualImageTest, HistogramInputIsThePictureScaledToAShorterSideOf32) {
    // The shorter side becomes 32 and the other follows in proportion: 500 x 250 is scaled by
    // 32/250, giving 64 x 32. Small pictures are enlarged, so 1 x 1 becomes 32 x 32. The longer
    // side stops at 256, where 10000 x 10 would otherwise need 32000. A zero side gives 0 x 0.
    const struct {
        uint64_t width, height, expectedWidth, expectedHeight;
    } cases[] = {
        {500, 250, 64, 32}, {250, 500, 32, 64}, {100, 100, 32, 32}, {1, 1, 32, 32}, {10000, 10, 256, 32}, {0, 5, 0, 0},
    };
    for (const auto& testCase : cases) {
        const PixelRect size = VisualImage::histogramInputSize(testCase.width, testCase.height);
        EXPECT_EQ(size.width, testCase.expectedWidth) << testCase.width << "x" << testCase.height;
        EXPECT_EQ(size.height, testCase.expectedHeight) << testCase.width << "x" << testCase.height;
    }

    // Half-transparent red over black is half red; colours keep their six high bits; opaque.
    const std::vector<uint32_t> pixels(500 * 250, 0x807F0301u);
    VisualImage image;
    ASSERT_TRUE(image.initWithARGBPixelData(pixels.data(), 500, 250));
    const std::vector<uint32_t> input = image.getRGBHistogramInputPixels();
    ASSERT_EQ(input.size(), 64u * 32u);
    // The pixel 0x807F0301 holds colour already multiplied by its alpha, so over black red stays
    // 0x7F. Clearing the two low bits turns 0x7F into 0x7C, and 0x03 and 0x01 into 0. Alpha
    // becomes 0xFF.
    for (uint32_t word : input) ASSERT_EQ(word, 0xFF7C0000u);
    EXPECT_TRUE(VisualImage().getRGBHistogramInputPixels().empty());
}

TEST_F(VisualImageTest, TheWorkerSendsTheHistogramOfADecodedCoverByValueUnderItsIdentifier) {
    const std::string bytes = coverFile(256, 256);
    VisualImage image;
    ASSERT_TRUE(image.initWithEncodedData(bytes.data(), bytes.size()));
    ASSERT_TRUE(image.createHistogram());
    // Starting the worker sets nothing on the image. The histogram stays null until its
    // notification is taken, however early the worker ends.
    EXPECT_EQ(image.getHistogram(), nullptr);
    ASSERT_TRUE(waitForWorkers());

    const std::vector<VisualNotification> notifications = takeReadyNotifications();
    ASSERT_EQ(notifications.size(), 1u);
    const VisualNotification& result = notifications[0];
    EXPECT_EQ(result.getKey(), Orbel::kImageHistogramCompletedMsg);
    EXPECT_EQ(result.getIdentifier(), image.getIdentifier());
    EXPECT_EQ(result.getPointer(), nullptr);  // the image itself never travels to the worker

    // Another image has another identifier and must refuse the result. The refusal leaves the
    // notification usable for the right image.
    VisualImage stranger;
    EXPECT_FALSE(stranger.takeHistogramFromNotification(result));
    ASSERT_TRUE(image.takeHistogramFromNotification(result));
    const std::vector<HistogramValue>* histogram = image.getHistogram();
    ASSERT_NE(histogram, nullptr);
    // Four quadrants of a quarter each; the JPEG's blurred edges go to the nearest colour.
    ASSERT_EQ(histogram->size(), 4u);
    const uint32_t quadrants[] = {QuorvaneTest::kQuadrantTopLeft, QuorvaneTest::kQuadrantTopRight,
                                  QuorvaneTest::kQuadrantBottomLeft, QuorvaneTest::kQuadrantBottomRight};
    double total = 0.0;
    for (const HistogramValue& value : *histogram) {
        EXPECT_NEAR(value.percentage, 25.0, 2.0);
        total += value.percentage;
        // Each histogram colour must be near exactly one quadrant. Zero matches would mean a blend
        // from the edges got an entry of its own.
        int matches = 0;
        for (uint32_t quadrant : quadrants) matches += QuorvaneTest::wordsAreNear(value.pixelColor, quadrant, 12);
        EXPECT_EQ(matches, 1) << std::hex << value.pixelColor;
    }
    // The shares add up to 100, so pixels moved to a nearest colour are still counted.
    EXPECT_NEAR(total, 100.0, 1e-9);

    // A copy carries the histogram along.
    VisualImage copy(image);
    ASSERT_NE(copy.getHistogram(), nullptr);
    EXPECT_EQ(copy.getHistogram()->size(), 4u);
}

TEST_F(VisualImageTest, TheWorkerOutlivesAnImageThatIsDeletedWhileItRuns) {
    const std::string bytes = coverFile(128, 128);
    auto image = std::make_unique<VisualImage>();
    ASSERT_TRUE(image->initWithEncodedData(bytes.data(), bytes.size()));
    // Copied now because the image is gone by the time the result arrives.
    const VisualItemIdentifier identifier = image->getIdentifier();
    ASSERT_TRUE(image->createHistogram());
    image.reset();  // the render thread replaced the cover
    ASSERT_TRUE(waitForWorkers());
    const std::vector<VisualNotification> notifications = takeReadyNotifications();
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].getIdentifier(), identifier);
    std::vector<HistogramValue> values;
    // This static reader needs no image, so a result can be unpacked even after its image was
    // deleted.
    ASSERT_TRUE(VisualImage::getHistogramOfNotification(notifications[0], values));
    uint32_t counted = 0;
    for (const HistogramValue& value : values) counted += value.pixelCount;
    // A 128 x 128 picture is scaled to 32 x 32 first, so the counts must add up to 1024 with no
    // pixel lost.
    EXPECT_EQ(counted, 32u * 32u);
}

TEST_F(VisualImageTest, NoPictureNoHistogramAndDamagedResultsAreRefused) {
    VisualImage empty;
    QuorvaneTest::LogCapture log;
    EXPECT_FALSE(empty.createHistogram());
    EXPECT_TRUE(log.contains("no pixels to compute a histogram of"));

    // Identifier and key both fit the image, so the five-byte block is the one thing that can
    // cause the refusal.
    VisualNotification damaged(empty.getIdentifier());
    damaged.setKey(Orbel::kImageHistogramCompletedMsg);
    const char block[5] = {1, 2, 3, 4, 5};
    damaged.setData(block, sizeof(block));
    std::vector<HistogramValue> values;
    EXPECT_FALSE(VisualImage::getHistogramOfNotification(damaged, values));
    EXPECT_FALSE(empty.takeHistogramFromNotification(damaged));
    // The reverse case: the identifier fits, but the key belongs to another kind of notification.
    VisualNotification otherKey(empty.getIdentifier());
    otherKey.setKey(Orbel::kImageWithIdentifierLoadedAndCreatedMsg);
    EXPECT_FALSE(empty.takeHistogramFromNotification(otherKey));
    EXPECT_EQ(empty.getHistogram(), nullptr);
}
