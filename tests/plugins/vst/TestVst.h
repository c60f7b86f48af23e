#pragma once
// Reaching a test plug-in's control record: the test opens the same shared object the host
// loads (the system gives both the same instance) and keeps it open, so the record survives the
// host's unloading.

#include "TestVstControl.h"
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::vst::testing {

class TestVst {
public:
    explicit TestVst(const std::string& path) : path_(path) {
        if (!library_.load(path))
            ADD_FAILURE() << library_.error();
        control_ = library_.function<TestVstControl* (*)()>("testVstControl")();
        library_.function<void (*)()>("testVstReset")();
    }
    TestVstControl& operator*() const { return *control_; }
    TestVstControl* operator->() const { return control_; }
    AEffect* effect() { return library_.function<AEffect* (*)()>("testVstEffect")(); }
    const std::string& path() const { return path_; }

    // The dispatcher calls since the last Forget.
    std::vector<TestVstCall> Calls() const {
        const int n = std::min(control_->callCount.load(), 4096);
        return std::vector<TestVstCall>(control_->calls, control_->calls + n);
    }
    std::vector<VstInt32> Opcodes() const {
        std::vector<VstInt32> out;
        for (const TestVstCall& c : Calls())
            out.push_back(c.opcode);
        return out;
    }
    int Count(VstInt32 opcode) const {
        int n = 0;
        for (const TestVstCall& c : Calls())
            n += c.opcode == opcode;
        return n;
    }
    void Forget() { control_->callCount = 0; }

private:
    std::string path_;
    platform::SharedLibrary library_;
    TestVstControl* control_ = nullptr;
};

} // namespace orvanta::vst::testing
