// Program files in both forms: the parameter form byte for byte, the chunk form round trip,
// refusing another plug-in's file, and bounded reads of short, long and broken files.
#include "TestVst.h"
#include "plugins/vst/VstHostComponent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvanta::vst;
using namespace orvanta::vst::testing;

namespace {

// Fixture with an open plug-in whose program 0 is called "Warm". save and load go through string
// streams, so a test can compare the file's bytes, or cut and change them, without touching the
// disk. writes sums the calls that would alter the plug-in, which is how the refusal tests show
// that nothing reached it.
class VstPreset : public ::testing::Test {
protected:
    void SetUp() override {
        std::strcpy(plugIn->programNames[0], "Warm");
        item.DLLFileName = plugIn.path();
        item.setActive(true);
    }
    std::string save() {
        std::stringstream out;
        item.SavePresetToStream(out);
        return out.str();
    }
    void load(const std::string& bytes) {
        std::stringstream in(bytes);
        // A VstError from the item passes through to the test, which checks its text.
        item.LoadPresetFromStream(in);
    }
    // Calls that change the plug-in's state.
    int writes() const {
        // effSetProgram is not part of the sum. setParameterCalls is a counter apart from the
        // recorded opcodes, so tests set it to 0 next to calling Forget.
        return plugIn.Count(effBeginLoadProgram) + plugIn.Count(effSetProgramName) +
               plugIn.Count(effSetChunk) + plugIn->setParameterCalls;
    }

    // The order matters: plugIn is built before the host and destroyed after it, and item refers
    // into the host's list.
    TestVst plugIn{ORVANTA_TEST_VST};
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
};

// Builds a string from byte values. Taking int allows values above 0x7F without a narrowing error,
// and zeros are kept, where a string made from a plain literal would end at the first one.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list)
        out.push_back(static_cast<char>(b));
    return out;
}

} // namespace

TEST_F(VstPreset, ParameterFormIsByteExact) {
    const std::string file = save();
    // Numbers are stored high byte first. The size field, 0x38 or 56, leaves out the mark and
    // itself: 64 bytes in all minus the first 8.
    std::string expected = "CcnK" + bytes({0, 0, 0, 0x38}) + "FxCk" + bytes({0, 0, 0, 1}) + "AbCd" +
                           bytes({0, 0, 0, 3}) + bytes({0, 0, 0, 2}) + "Warm";
    // The name field is 28 bytes long, at offsets 28 to 55: four letters and 24 zeros.
    expected.append(24, '\0');
    // The two parameter values, 0.5 and 1.0, as big-endian floats.
    expected += bytes({0x3F, 0, 0, 0}) + bytes({0x3F, 0x80, 0, 0});
    ASSERT_EQ(file.size(), 64u);
    EXPECT_EQ(file, expected);
    // The program was selected again before saving.
    EXPECT_EQ(plugIn.Count(effSetProgram), 1);
}

TEST_F(VstPreset, ALongProgramNameIsStoredAsItsFirst26Characters) {
    std::strcpy(plugIn->programNames[0], "abcdefghijklmnopqrstuvwxyz0123"); // 30 characters
    const std::string file = save();
    // The field has 28 bytes, and the last two stay zero. Of the 30 characters a to z fit, and
    // "0123" is dropped.
    EXPECT_EQ(file.substr(28, 28), std::string("abcdefghijklmnopqrstuvwxyz") + '\0' + '\0');
}

TEST_F(VstPreset, ParameterFormLoadsIntoTheCurrentProgram) {
    const std::string file = save();
    // Both values are zeroed first, so the 0.5 and 1.0 found after loading must have come from the
    // file.
    plugIn->params[0] = 0.0f;
    plugIn->params[1] = 0.0f;
    plugIn.Forget();
    load(file);
    EXPECT_EQ(plugIn->params[0], 0.5f);
    EXPECT_EQ(plugIn->params[1], 1.0f);
    EXPECT_STREQ(plugIn->programNameSet, "Warm");
    ASSERT_TRUE(plugIn->gotBeginLoad);
    EXPECT_EQ(plugIn->beginLoad.version, 1);
    // The id "AbCd" as a number, the same four bytes that stand at offset 16 of the file.
    EXPECT_EQ(plugIn->beginLoad.pluginUniqueID, 0x41624364);
    EXPECT_EQ(plugIn->beginLoad.pluginVersion, 3);
    EXPECT_EQ(plugIn->beginLoad.numElements, 2);
    EXPECT_EQ(plugIn.Count(effSetProgram), 0) << "loading selects no program";
}

TEST_F(VstPreset, ParameterCountsOfTheFileAreBounded) {
    std::string file = save();
    struct Case {
        const char* what;
        int listed;
        int held;
        int expectedCalls;
    };
    // The calls expected are the smallest of the listed count, the values held and the plug-in's
    // two parameters, with a negative count taken as none. For the second case that is min(2, 1,
    // 2) = 1.
    const Case cases[] = {
        {"more listed than the plug-in has", 5, 5, 2},
        {"ends before its listed values", 2, 1, 1},
        {"a negative count", -7, 2, 0},
        {"an absurd count", 0x7FFFFFFF, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps the 56 bytes of header and name and drops the two values. The size field at offset
        // 4 is not adjusted: with five values the file has 76 bytes while the field still says 56,
        // and it loads all the same.
        std::string f = file.substr(0, 56);
        // The unsigned form makes the shifts well defined for -7, which becomes 0xFFFFFFF9. Bytes
        // 24 to 27 hold the count, high byte first.
        const auto n = static_cast<std::uint32_t>(c.listed);
        f[24] = static_cast<char>(n >> 24);
        f[25] = static_cast<char>(n >> 16);
        f[26] = static_cast<char>(n >> 8);
        f[27] = static_cast<char>(n);
        for (int i = 0; i < c.held; ++i)
            f += bytes({0x3E, 0x80, 0, 0}); // 0.25
        plugIn->setParameterCalls = 0;
        load(f);
        EXPECT_EQ(plugIn->setParameterCalls, c.expectedCalls);
    }
}

TEST_F(VstPreset, ChunkFormRoundTripPassesTrailingBytesOn) {
    // The constant is used as a bit number here, hence the shift. Setting the bit makes the host
    // save in the chunk form instead of value by value.
    plugIn.effect()->flags |= 1 << effFlagsProgramChunks;
    const std::string file = save();
    // The fixed part is 56 bytes plus a 4-byte chunk size, and the chunk has 16. The size field at
    // offset 4 is again the total minus 8: 76 - 8 = 68, or 52 + 16.
    ASSERT_EQ(file.size(), 60u + 16u);
    EXPECT_EQ(file.substr(8, 4), "FPCh");
    EXPECT_EQ(file.substr(4, 4), bytes({0, 0, 0, 52 + 16}));
    EXPECT_EQ(file.substr(56, 4), bytes({0, 0, 0, 16}));
    EXPECT_EQ(file.substr(60), std::string(reinterpret_cast<const char*>(plugIn->chunk), 16));

    load(file + "xyz");
    // The size field still says 16, yet 19 bytes arrive: what follows the field is handed over up
    // to the end of the file. The assert guards the 19-byte read below.
    ASSERT_EQ(plugIn->receivedSize, 19);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plugIn->received), 19),
              file.substr(60) + "xyz");
    EXPECT_STREQ(plugIn->programNameSet, "Warm");
    // The chunk's index is 1: the program, not the bank.
    for (const TestVstCall& c : plugIn.Calls()) {
        if (c.opcode == effSetChunk || c.opcode == effGetChunk) {
            EXPECT_EQ(c.index, 1);
        }
    }
}

TEST_F(VstPreset, AnotherPlugInsFileIsRefusedBeforeAnythingReachesThePlugIn) {
    std::string parameterFile = save();
    // Set after the first save, so the two files differ in form. The bit then stays on, and both
    // files are loaded into a plug-in that uses chunks.
    plugIn.effect()->flags |= 1 << effFlagsProgramChunks;
    std::string chunkFile = save();
    for (std::string* f : {&parameterFile, &chunkFile}) {
        (*f)[16] = 'Z';
        plugIn.Forget();
        plugIn->setParameterCalls = 0;
        try {
            load(*f);
            // ADD_FAILURE notes the failure and goes on, so a load that wrongly succeeds still has
            // its writes counted below.
            ADD_FAILURE() << "loaded";
        } catch (const VstError& e) {
            EXPECT_STREQ(e.what(), kPresetNotForPlugin);
        }
        // The id must be compared before effBeginLoadProgram, the name, the chunk or a parameter
        // is sent; otherwise a refused file would leave the plug-in half changed.
        EXPECT_EQ(writes(), 0);
    }
    EXPECT_EQ(writes(), 0);
}

TEST_F(VstPreset, AFileTooShortForItsHeaderIsReportedAsDamaged) {
    const std::string parameterFile = save();
    plugIn.effect()->flags |= 1 << effFlagsProgramChunks;
    const std::string chunkFile = save();
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The cuts fall inside fields: 18 is in the id at 16 to 19, 55 is one byte short of the end of
    // the name, and 58 is in the chunk size at 56 to 59. A file that has its whole header and only
    // lacks values is not damaged; it loads what it holds.
    const Case cases[] = {
        {"empty", std::string()},
        {"cut in the identity", parameterFile.substr(0, 18)},
        {"parameter form cut in the name", parameterFile.substr(0, 55)},
        {"chunk form without its size field", chunkFile.substr(0, 58)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugIn.Forget();
        plugIn->setParameterCalls = 0;
        try {
            load(c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const VstError& e) {
            EXPECT_STREQ(e.what(), kPresetDamaged);
        }
        EXPECT_EQ(writes(), 0);
    }
}

TEST_F(VstPreset, BrokenChunkSizesAreRefusedAndTheOldFileStays) {
    plugIn.effect()->flags |= 1 << effFlagsProgramChunks;
    const auto file = std::filesystem::temp_directory_path() /
                      ("orvanta-vst-preset-" + std::to_string(::getpid()));
    item.SavePreset(file.string());
    const auto good = std::filesystem::file_size(file);
    for (VstIntPtr size : {VstIntPtr{-1}, VstIntPtr{1} << 40}) {
        // The plug-in claims a chunk of -1 bytes, then of 2 to the power of 40. The first must not
        // be turned into a huge unsigned size, nor the second be read from memory the plug-in
        // never filled.
        plugIn->chunkAnswer = size;
        EXPECT_THROW(item.SavePreset(file.string()), VstError);
        // The size is unchanged, so the refused save cannot have emptied the existing file before
        // the chunk size was checked.
        EXPECT_EQ(std::filesystem::file_size(file), good);
    }
    std::filesystem::remove(file);
}

TEST_F(VstPreset, FilesOnDisk) {
    const auto file =
        std::filesystem::temp_directory_path() / ("orvanta-vst-disk-" + std::to_string(::getpid()));
    // A file left by an earlier run would make the missing-file case load something.
    std::filesystem::remove(file);
    try {
        item.LoadPreset(file.string());
        ADD_FAILURE() << "loaded a missing file";
    } catch (const VstError& e) {
        EXPECT_STREQ(e.what(), kPresetMissing);
    }
    item.SavePreset(file.string());
    EXPECT_EQ(std::filesystem::file_size(file), 64u);
    item.LoadPreset(file.string());

    // Without a plug-in the file is written empty.
    item.Close();
    item.SavePreset(file.string());
    // Saving with no plug-in does not throw, and it replaces the 64-byte file written above with
    // an empty one.
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    std::filesystem::remove(file);
}

TEST_F(VstPreset, ABankHoldsEveryProgram) {
    std::strcpy(plugIn->programNames[1], "Room");
    // A current program other than 0 shows that it is both stored in the bank and selected again
    // after saving has gone through the programs.
    plugIn->currentProgram = 1;
    std::stringstream out;
    item.SaveBankToStream(out);
    const std::string bank = out.str();
    // Header of 156 bytes, then three program records of 56 + 2 * 4 bytes.
    ASSERT_EQ(bank.size(), 156u + 3 * 64);
    EXPECT_EQ(bank.substr(0, 4), "CcnK");
    EXPECT_EQ(bank.substr(4, 4), bytes({0, 0, 0x01, 0x54})); // 148 + 192
    EXPECT_EQ(bank.substr(8, 4), "FxBk");
    EXPECT_EQ(bank.substr(12, 4), bytes({0, 0, 0, 2}));
    EXPECT_EQ(bank.substr(16, 4), "AbCd");
    EXPECT_EQ(bank.substr(20, 4), bytes({0, 0, 0, 3}));
    EXPECT_EQ(bank.substr(24, 4), bytes({0, 0, 0, 3}));
    EXPECT_EQ(bank.substr(28, 4), bytes({0, 0, 0, 1})) << "the current program";
    // Each record is laid out like a program file of its own, 64 bytes from offset 156 on. Program
    // 1 starts at 220, so its name is at 248 and its first value at 276.
    EXPECT_EQ(bank.substr(156 + 8, 4), "FxCk");
    EXPECT_EQ(bank.substr(156 + 64 + 28, 5), std::string("Room") + '\0');
    EXPECT_EQ(bank.substr(156 + 64 + 56, 4), bytes({0x3F, 0, 0, 0}));
    EXPECT_EQ(plugIn->currentProgram, 1) << "saving ends on the program it was on";

    // Back in: every program gets its name and values, and the plug-in ends on the bank's
    // current program.
    plugIn->params[0] = 0.0f;
    // Set away from the bank's current program, so the 1 expected after loading can only come from
    // the file.
    plugIn->currentProgram = 0;
    plugIn.Forget();
    std::stringstream in(bank);
    item.LoadBankFromStream(in);
    EXPECT_EQ(plugIn.Count(effSetProgramName), 3);
    EXPECT_EQ(plugIn->params[0], 0.5f);
    EXPECT_EQ(plugIn->currentProgram, 1);

    // The chunk form asks for and sends the bank's chunk (index 0).
    plugIn.effect()->flags |= 1 << effFlagsProgramChunks;
    std::stringstream chunkOut;
    item.SaveBankToStream(chunkOut);
    const std::string chunkBank = chunkOut.str();
    // The header's 156 bytes, a 4-byte size and the 16-byte chunk. The chunk stands for the whole
    // bank, so no program records follow.
    ASSERT_EQ(chunkBank.size(), 160u + 16);
    EXPECT_EQ(chunkBank.substr(8, 4), "FBCh");
    EXPECT_EQ(chunkBank.substr(156, 4), bytes({0, 0, 0, 16}));
    plugIn.Forget();
    std::stringstream chunkIn(chunkBank);
    item.LoadBankFromStream(chunkIn);
    ASSERT_EQ(plugIn->receivedSize, 16);
    EXPECT_EQ(std::memcmp(plugIn->received, plugIn->chunk, 16), 0);
    for (const TestVstCall& c : plugIn.Calls()) {
        if (c.opcode == effSetChunk) {
            EXPECT_EQ(c.index, 0);
        }
    }
}

TEST_F(VstPreset, BankFilesAreReadWithinBounds) {
    std::stringstream out;
    item.SaveBankToStream(out);
    const std::string bank = out.str();
    struct Case {
        const char* what;
        std::string bytes;
        // A fault in the bank's header throws before a program is touched. A fault further on
        // throws nothing, and the programs read up to that point stay loaded.
        const char* error; // null: loads
        int names;         // programs that got their name
    };
    std::string foreign = bank;
    foreign[16] = 'Z';
    std::string foreignRecord = bank;
    // Changes the id inside the second record. Only one name is expected, not two, so reading
    // stops at a record that does not fit instead of skipping to the third.
    foreignRecord[156 + 64 + 16] = 'Z';
    std::string manyListed = bank;
    manyListed[26] = 0x7F; // 0x7F00 programs listed, three held
    // The cut at 156 + 64 + 30 leaves 30 of the second record's 64 bytes, ending inside its name.
    // That program gets nothing, not even a partial name.
    const Case cases[] = {
        {"cut in its header", bank.substr(0, 100), kPresetDamaged, 0},
        {"another plug-in's", foreign, kPresetNotForPlugin, 0},
        {"cut in the second program", bank.substr(0, 156 + 64 + 30), nullptr, 1},
        {"a record of another plug-in inside", foreignRecord, nullptr, 1},
        {"more programs listed than held", manyListed, nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugIn.Forget();
        std::stringstream in(c.bytes);
        if (c.error) {
            try {
                item.LoadBankFromStream(in);
                ADD_FAILURE() << "loaded";
            } catch (const VstError& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        } else {
            item.LoadBankFromStream(in);
        }
        EXPECT_EQ(plugIn.Count(effSetProgramName), c.names);
    }
}

TEST_F(VstPreset, BankFilesAreToldFromProgramFiles) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("orvanta-vst-kind-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    item.SavePreset((dir / "a.fxp").string());
    item.SaveBank((dir / "a.fxb").string());
    // Has the mark both kinds share but ends before offset 8, where "FxBk" and "FxCk" tell them
    // apart. It must read as no bank, and so must a missing file, without an exception.
    std::ofstream(dir / "short") << "CcnK";
    EXPECT_FALSE(IsBankFile((dir / "a.fxp").string()));
    EXPECT_TRUE(IsBankFile((dir / "a.fxb").string()));
    EXPECT_FALSE(IsBankFile((dir / "short").string()));
    EXPECT_FALSE(IsBankFile((dir / "missing").string()));
    std::filesystem::remove_all(dir);
}

// What stands at the state file's name may be no file of ours: each is refused at once, without
// blocking the start or reading without end. Each load runs in a child process that a timer ends,
// so a load that hangs or grows without bound fails here instead of taking the test run with it.
TEST_F(VstPreset, AStateFileThatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("orvanta-vst-odd-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    struct Case {
        const char* what;
        // An ASSERT in one of these functions leaves only that function, so a failed setup is
        // recorded but the case still runs.
        std::function<void(const std::filesystem::path&)> make;
        const char* error;
    };
    // Reading /dev/zero never reaches an end, and opening a FIFO for reading normally blocks until
    // a writer comes. The last case is a regular file refused for its size, so it has a text of
    // its own.
    const Case cases[] = {
        {"a link to /dev/zero",
         [](const auto& f) { std::filesystem::create_symlink("/dev/zero", f); },
         "preset file cannot be read"},
        {"a FIFO", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "preset file cannot be read"},
        {"a folder", [](const auto& f) { std::filesystem::create_directory(f); },
         "preset file cannot be read"},
        {"a sparse file of 300 MB",
         [](const auto& f) {
             std::ofstream(f).put('x');
             // 300u << 20 is 314572800 bytes. Growing the file leaves a hole, so on file systems
             // that support this it takes up hardly any disk space.
             std::filesystem::resize_file(f, 300u << 20);
         },
         "preset could not be exchanged with the plugin"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = folder / std::to_string(index++);
        c.make(file);
        // The child works on a copy of the opened item, so whatever a load does there leaves the
        // parent's plug-in unchanged for the next case.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(3);
            // The exit status carries the result: 0 for the expected text, 2 for another VstError,
            // 3 for another exception and 4 for a load that succeeded. _exit ends the child
            // without running the fixture's destructors or the rest of the test program a second
            // time.
            try {
                item.LoadPreset(file.string());
            } catch (const VstError& e) {
                ::_exit(std::strcmp(e.what(), c.error) == 0 ? 0 : 2);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(4);
        }
        int status = 0;
        // This wait is bounded by the child's alarm, whose signal ends a load that takes longer
        // than 3 seconds.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal, the timer's included, has no exit status to read, so this is
        // checked before WEXITSTATUS.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::filesystem::remove_all(folder);
}
