/*
 * Stores each frame as a numbered PNG in one folder. open prepares the folder and gives the worker
 * two callbacks: fill turns canvas rows into RGB, and write compresses that buffer into a file.
 * finish passes on the worker's result, and describe reads its frame count.
 */
#include "PngFrameOutput.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Folder.h"
#include "PngEncoder.h"

namespace QuorvaneHost {

namespace {

bool isFrameFileName(const char* name) {
    if (std::strlen(name) != 16 || std::strncmp(name, "frame-", 6) != 0 || std::strcmp(name + 12, ".png") != 0)
        return false;
    for (int index = 6; index < 12; ++index)
        if (name[index] < '0' || name[index] > '9') return false;
    return true;
}

}  // namespace

PngFrameOutput::PngFrameOutput(std::string aFolder) : folder(Folder::withoutTrailingSlashes(std::move(aFolder))) {}

// The callbacks given to the worker use this object, so the worker has to let go of them before
// folder is destroyed.
PngFrameOutput::~PngFrameOutput() { worker.abandon(); }

std::string PngFrameOutput::frameFileName(uint64_t frameNumber) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame-%06llu.png", static_cast<unsigned long long>(frameNumber));
    return name;
}

bool PngFrameOutput::open(uint32_t aWidth, uint32_t aHeight, int, std::string& error) {
    width = aWidth;
    height = aHeight;
    if (!Folder::makeWithParents(folder, 0755, error)) return false;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory))
            if (isFrameFileName(entry->d_name)) ::unlink((folder + "/" + entry->d_name).c_str());
        ::closedir(directory);
    }
    // Both callbacks read width and height through this, so open sets those before starting the
    // worker.
    const auto fill = [this](const uint32_t* pixels, uint32_t firstRow, uint32_t rowCount, std::vector<uint8_t>& rgb) {
        PngEncoder::rgbFromFrameRows(pixels, width, height, firstRow, rowCount, rgb);
    };
    const auto write = [this](const std::vector<uint8_t>& rgb, uint64_t frameNumber, std::string& writeError) {
        return writeFrameFile(rgb, frameNumber, writeError);
    };
    if (!worker.start(fill, write)) {
        error = "the frames are being written already";
        return false;
    }
    return true;
}

bool PngFrameOutput::writeFrameFile(const std::vector<uint8_t>& rgb, uint64_t frameNumber, std::string& error) {
    const std::string path = folder + "/" + frameFileName(frameNumber);
    return PngEncoder::writeFile(path, rgb.data(), width, height, PngEncoder::kFrameCompressionLevel, error);
}

bool PngFrameOutput::finish(std::string& error) { return worker.finish(error); }

std::string PngFrameOutput::describe() const {
    // Frames count from 1, so the count is also the last file's number.
    const uint64_t framesWritten = worker.framesWritten();
    return std::to_string(framesWritten) + " frames in " + folder + "/ (frame-000001.png ... " +
           frameFileName(framesWritten) + ")";
}

}  // namespace QuorvaneHost
