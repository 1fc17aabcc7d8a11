// The library bindings against the real outside libraries of the system (through the build
// tree's lib/ folder and under their default names) and against files that are no such
// library.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <xmmintrin.h>

#include "library_test_support.h"
#include "platform/fpu.h"
#include "platform/pipe_stream.h"

namespace {

using libtest::IsLoaded;
using libtest::LibDir;
using libtest::ObjectFileOfSlot;

// Names of a module whose slots are unset.
template <typename Api> std::vector<std::string> UnsetNames(const Api& api);

// Returns the names of the null slots. The entry-point list expands CHECK_SLOT once per name,
// which serves both as the member to test and, stringized, as the text to report. These
// specialisations have to stand before kModules, whose lambdas use them.
template <> std::vector<std::string> UnsetNames(const PortAudioEntryPoints& api) {
    std::vector<std::string> unset;
#define CHECK_SLOT(name)                                                                           \
    if (api.name == nullptr)                                                                       \
        unset.push_back(#name);
    LORVANE_PORTAUDIO_ENTRY_POINTS(CHECK_SLOT)
    return unset;
}
template <> std::vector<std::string> UnsetNames(const Mpg123EntryPoints& api) {
    std::vector<std::string> unset;
    // This list takes two macros, and both are CHECK_SLOT here, so the two kinds of entry are
    // checked alike.
    LORVANE_MPG123_ENTRY_POINTS(CHECK_SLOT, CHECK_SLOT)
    return unset;
}
template <> std::vector<std::string> UnsetNames(const FdkAacEntryPoints& api) {
    std::vector<std::string> unset;
    LORVANE_FDKAAC_ENTRY_POINTS(CHECK_SLOT)
    return unset;
}
template <> std::vector<std::string> UnsetNames(const OpusFileEntryPoints& api) {
    std::vector<std::string> unset;
    LORVANE_OPUSFILE_ENTRY_POINTS(CHECK_SLOT)
    return unset;
}
template <> std::vector<std::string> UnsetNames(const SoundTouchEntryPoints& api) {
    std::vector<std::string> unset;
    LORVANE_SOUNDTOUCH_ENTRY_POINTS(CHECK_SLOT)
    return unset;
#undef CHECK_SLOT
}

// One binding module, seen from outside.
struct Module {
    // Names the test case and is what a failure message prints.
    const char* name;
    // Takes a path or a bare name; an empty string asks for the module's default name.
    bool (*load)(const std::string&);
    void (*unload)();
    // Points at the module's global handle, as refs does at its global count, so the tests read
    // the live state after each call.
    LibraryHandle* library;
    std::uint32_t* refs;
    std::string folderFile; // its file in lib/
    // False for SoundTouch, whose default name on Debian opens a library without the C interface.
    bool defaultNameLoads;  // on Debian
    std::vector<std::string> (*unsetNames)();
    std::string (*slotFile)(); // the file one of its resolved slots lives in
    // Kept by hand: when a module's entry-point list grows or shrinks, its number in kModules has
    // to change too, or the check after the last unload fails.
    std::size_t nameCount;     // names the module resolves
};

// Lets gtest print a parameter by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const Module& module) {
    return out << module.name;
}

// The lambdas capture nothing, so they convert to plain function pointers, and they read the
// global slot tables when called, not when this array is built.
const Module kModules[] = {
    {"PortAudio", &PortAudioLoad, &PortAudioUnload, &PortAudioLib, &PortAudioRefs,
     "libportaudio.so.2", true, [] { return UnsetNames(PortAudioApi); },
     [] { return ObjectFileOfSlot(PortAudioApi.Pa_Initialize); }, 34},
    {"mpg123", &Mpg123Load, &Mpg123Unload, &Mpg123Lib, &Mpg123Refs, "libmpg123.so.0", true,
     [] { return UnsetNames(Mpg123Api); }, [] { return ObjectFileOfSlot(Mpg123Api.mpg123_read); },
     101},
    {"fdk-aac", &FdkAacLoad, &FdkAacUnload, &FdkAacLib, &FdkAacRefs, "libfdk-aac.so.2", true,
     [] { return UnsetNames(FdkAacApi); },
     [] { return ObjectFileOfSlot(FdkAacApi.aacDecoder_Open); }, 6},
    {"opusfile", &OpusLoad, &OpusUnload, &OpusFileLib, &OpusFileRefs, "libopusfile.so.0", true,
     [] { return UnsetNames(OpusFileApi); },
     [] { return ObjectFileOfSlot(OpusFileApi.op_read_float); }, 51},
    {"SoundTouch", &SoundTouchLoad, &SoundTouchUnload, &SoundTouchLib, &SoundTouchRefs,
     "libSoundTouchDll.so.1", false, [] { return UnsetNames(SoundTouchApi); },
     [] { return ObjectFileOfSlot(SoundTouchApi.soundtouch_createInstance); }, 27},
};

class BindingTest : public ::testing::TestWithParam<Module> {
protected:
    // Set before a load, so that PortAudio's JACK support does not start a sound server on the
    // test machine.
    void SetUp() override { setenv("JACK_NO_START_SERVER", "1", 1); }
    // Handles and counts are globals; this brings them back to zero for the next case, also after
    // a failed assertion.
    void TearDown() override { libtest::UnloadAllBindings(); }

    // Which file an object was opened from, and when it goes away, can be told only for a
    // library that nothing else in the process holds. ctest runs every case in a process of
    // its own; in a run of the whole binary, PortAudio's sound plugins bring in mpg123 and
    // libopus (through libsndfile) and keep them.
    static bool NotYetInProcess(const Module& m) { return !IsLoaded(m.folderFile); }
};

INSTANTIATE_TEST_SUITE_P(AllModules, BindingTest, ::testing::ValuesIn(kModules),
                         [](const auto& paramInfo) {
                             std::string name = paramInfo.param.name;
                             // gtest allows only letters, digits and underscores in a test name,
                             // so "fdk-aac" becomes "fdkaac".
                             std::erase(name, '-');
                             return name;
                         });

TEST_P(BindingTest, LoadsFromTheFolderResolvesEveryNameAndClosesAtTheLastUnload) {
    const Module& m = GetParam();
    const std::string path = LibDir() + m.folderFile;
    // Has to be asked before the load, which itself brings the library into the process.
    const bool fresh = NotYetInProcess(m);
    ASSERT_TRUE(m.load(path));
    EXPECT_TRUE(m.library->IsOpen());
    EXPECT_EQ(*m.refs, 1u);
    EXPECT_EQ(m.unsetNames(), std::vector<std::string>{});
    // With a copy already in the process the loader may hand that one out, so the path is compared
    // only for a fresh library.
    if (fresh) {
        EXPECT_EQ(m.slotFile(), path);
    }

    m.unload();
    EXPECT_FALSE(m.library->IsOpen());
    EXPECT_EQ(*m.refs, 0u);
    if (fresh) {
        // Another holder would keep the library mapped after the unload, which is no fault of the
        // binding.
        EXPECT_FALSE(IsLoaded(path));
    }
    // The slots are cleared with the library, so a check before a call sees it gone.
    EXPECT_EQ(m.unsetNames().size(), m.nameCount);
}

TEST_P(BindingTest, DefaultNameLoadsWhereDebianShipsIt) {
    const Module& m = GetParam();
    // Both outcomes are checked: where the default name is expected to fail, the handle stays
    // closed and the count at 0.
    EXPECT_EQ(m.load(""), m.defaultNameLoads);
    EXPECT_EQ(m.library->IsOpen(), m.defaultNameLoads);
    EXPECT_EQ(*m.refs, m.defaultNameLoads ? 1u : 0u);
    if (m.defaultNameLoads) {
        EXPECT_EQ(m.unsetNames(), std::vector<std::string>{});
    }
}

TEST_P(BindingTest, SecondLoadOnlyCountsUpAndKeepsTheFirstBuild) {
    const Module& m = GetParam();
    const std::string path = LibDir() + m.folderFile;
    const bool fresh = NotYetInProcess(m);
    ASSERT_TRUE(m.load(path));
    // Neither the default name (which does not even open for SoundTouch) nor a file that is
    // no library is looked at once the library is loaded.
    EXPECT_TRUE(m.load(""));
    EXPECT_TRUE(m.load("/nonexistent.invalid/lib.so"));
    // One real load and two that opened nothing new: each successful call counts, whatever name it
    // was given.
    EXPECT_EQ(*m.refs, 3u);
    if (fresh) {
        EXPECT_EQ(m.slotFile(), path);
    }

    m.unload();
    m.unload();
    // Two of three references are gone, so the library must still be there; only the next unload
    // closes it.
    EXPECT_EQ(*m.refs, 1u);
    EXPECT_TRUE(m.library->IsOpen());
    EXPECT_TRUE(IsLoaded(path));
    m.unload();
    EXPECT_EQ(*m.refs, 0u);
    EXPECT_FALSE(m.library->IsOpen());
    if (fresh) {
        EXPECT_FALSE(IsLoaded(path));
    }

    // Unloads beyond the count, and a reload afterwards, behave as from the start.
    m.unload();
    // The count is unsigned, so an unload too many that still counted down would wrap to
    // 4294967295.
    EXPECT_EQ(*m.refs, 0u);
    EXPECT_FALSE(m.library->IsOpen());
    ASSERT_TRUE(m.load(path));
    EXPECT_EQ(*m.refs, 1u);
}

// The count starts at 0 here, so unload must neither count down nor touch the closed handle.
TEST_P(BindingTest, UnloadWithoutLoadChangesNothing) {
    const Module& m = GetParam();
    m.unload();
    EXPECT_EQ(*m.refs, 0u);
    EXPECT_FALSE(m.library->IsOpen());
}

TEST_P(BindingTest, FilesThatAreNoSuchLibraryNeverLoad) {
    const Module& m = GetParam();
    libtest::TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string textFile = folder.Write("libtext.so", "not a library\n");
    const std::string emptyFile = folder.Write("libempty.so", "");
    // A genuine library that opens without trouble but has none of the modules' names, so the
    // refusal must come from resolving the entry points.
    const std::string zlib = libtest::SystemLibDir() + "libz.so.1";
    const std::string partial = LORVANE_PARTIAL_LIBRARY;
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing file", folder.Path() + "libmissing.so"},
        {"text file", textFile},
        {"empty file", emptyFile},
        {"folder", folder.Path()},
        {"unrelated library (zlib)", zlib},
        {"library with too few entry points", partial},
        {"missing bare name", "libmissing-lorvane.so.9"},
    };
    for (const auto& c : cases) {
        // Names the failing entry in the output, since the checks below are the same for each.
        SCOPED_TRACE(c.what);
        // zlib may be in the process already for other reasons, so the state after the refusal is
        // compared with the state before it, not with false.
        const bool wasLoaded = IsLoaded(c.path);
        EXPECT_FALSE(m.load(c.path));
        EXPECT_FALSE(m.library->IsOpen());
        EXPECT_EQ(*m.refs, 0u);
        EXPECT_EQ(IsLoaded(c.path), wasLoaded) << "a refused library must be closed again";
        // A caller may unload after a failed load, and this must leave the handle closed.
        m.unload();
        EXPECT_FALSE(m.library->IsOpen());
    }
    // A refused file does not stand in the way of a real build afterwards.
    EXPECT_TRUE(m.load(LibDir() + m.folderFile));
}

TEST(PortAudioBinding, LastUnloadTerminatesPortAudioCompletely) {
    // This case does not use the BindingTest fixture, so it sets the variable itself.
    setenv("JACK_NO_START_SERVER", "1", 1);
    const std::string path = LibDir() + "libportaudio.so.2";
    ASSERT_TRUE(PortAudioLoad(path));
    ASSERT_TRUE(PortAudioLoad(path));
    // Initialised twice, as two successful loader calls do.
    ASSERT_EQ(PortAudioApi.Pa_Initialize(), paNoError);
    // PortAudio counts its initialisations and needs as many Pa_Terminate calls, so a single one
    // at the last unload would leave it running.
    ASSERT_EQ(PortAudioApi.Pa_Initialize(), paNoError);

    // A reference of the test's own keeps the code in place to ask PortAudio afterwards.
    void* own = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD succeeds only for a library that is already loaded, and adds a reference to it.
    ASSERT_NE(own, nullptr);
    // Looked up apart from PortAudioApi, whose slots are cleared by the last unload, before the
    // final question is put.
    auto deviceCount =
        reinterpret_cast<decltype(&Pa_GetDeviceCount)>(dlsym(own, "Pa_GetDeviceCount"));
    ASSERT_NE(deviceCount, nullptr);

    PortAudioUnload();
    EXPECT_GE(deviceCount(), 0) << "the first of two unloads must leave PortAudio running";
    PortAudioUnload();
    // Pa_GetDeviceCount gives this error only once both initialisations have been undone.
    EXPECT_EQ(deviceCount(), paNotInitialized);
    // With the test's own reference dropped as well, nothing should keep the library mapped.
    dlclose(own);
    EXPECT_FALSE(IsLoaded(path));
}

TEST(FdkAacBinding, DefaultLoadFallsBackToDebiansFileName) {
    ASSERT_TRUE(FdkAacLoad(""));
    // Only the file name is looked for, as the folder depends on the system.
    EXPECT_NE(libtest::ObjectFileOfSlot(FdkAacApi.aacDecoder_Open).find("libfdk-aac.so.2"),
              std::string::npos);
    // There is no fixture here to unload the bindings afterwards.
    libtest::UnloadAllBindings();
}

TEST(SoundTouchBinding, TheCxxLibraryWithoutTheCInterfaceIsRefusedAndClosed) {
    // libSoundTouch.so.1 is the default name and Debian's C++ library: it has no
    // soundtouch_createInstance.
    const std::string cxxLibrary = libtest::SystemLibDir() + "libSoundTouch.so.1";
    // Must hold at the start, or the checks at the end could not tell whether the refused library
    // was closed.
    ASSERT_FALSE(IsLoaded(cxxLibrary));
    EXPECT_FALSE(SoundTouchLoad(cxxLibrary));
    EXPECT_FALSE(SoundTouchLoad(""));
    EXPECT_FALSE(SoundTouchLib.IsOpen());
    EXPECT_EQ(SoundTouchRefs, 0u);
    EXPECT_EQ(SoundTouchApi.soundtouch_createInstance, nullptr);
    // Asked by full path and then by bare name, because the two loads above named the library in
    // these two ways.
    EXPECT_FALSE(IsLoaded(cxxLibrary));
    EXPECT_FALSE(IsLoaded("libSoundTouch.so.1"));
}

TEST(LibraryHandle, OpenKeepsTheCallersFloatingPointControlState) {
    // Saved so that the end of the test can give the thread its original SSE control state back.
    const unsigned int mxcsrBefore = _mm_getcsr();
    MaskFloatingPointExceptions();
    const unsigned int masked = _mm_getcsr();
    {
        // The library's constructor unmasks every exception.
        LibraryHandle library = LibraryHandle::Open(LORVANE_PARTIAL_LIBRARY);
        ASSERT_TRUE(library.IsOpen());
        // The register must read as it did before Open, although code in the library changed it
        // while loading.
        EXPECT_EQ(_mm_getcsr(), masked);
        unsigned short x87 = 0;
        __asm__ __volatile__("fnstcw %0" : "=m"(x87));
        // The low six bits of the x87 control word are its exception masks, so 0x3F means that all
        // six are still masked.
        EXPECT_EQ(x87 & 0x3F, 0x3F);
        EXPECT_NE(library.Symbol("Pa_Initialize"), nullptr);
        // The partial library has Pa_Initialize but not this name, which is why it serves above as
        // a library with too few entry points.
        EXPECT_EQ(library.Symbol("Pa_Terminate"), nullptr);
        EXPECT_EQ(library.Symbol(nullptr), nullptr);

        // The move hands the library over and leaves the source closed, so it is released once,
        // when `moved` goes out of scope.
        LibraryHandle moved = std::move(library);
        EXPECT_FALSE(library.IsOpen());
        EXPECT_TRUE(moved.IsOpen());
    }
    EXPECT_FALSE(IsLoaded(LORVANE_PARTIAL_LIBRARY));
    EXPECT_FALSE(LibraryHandle::Open("").IsOpen());
    EXPECT_EQ(LibraryHandle().Symbol("Pa_Initialize"), nullptr);
    _mm_setcsr(mxcsrBefore);
}

// ---- opusfile and its libopus ---------------------------------------------------------

class OpusBinding : public ::testing::Test {
protected:
    // Also clears away a libopus that a failed opusfile load has left open.
    void TearDown() override { libtest::UnloadAllBindings(); }
};

TEST_F(OpusBinding, LibopusComesFromTheFolderOfTheOpusfilePath) {
    libtest::TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    // Only the file name changes in the copy. Its built-in name stays libopus.so.0, which is how
    // the loader can match it to the library opusfile asks for.
    const std::string opus = folder.Copy(libtest::SystemLibDir() + "libopus.so.0", "libopus.so");
    const std::string opusFile =
        folder.Copy(libtest::SystemLibDir() + "libopusfile.so.0", "libopusfile.so.0");
    // A libopus already in the process would meet opusfile's need in place of the folder's copy,
    // and the checks below would say nothing about the binding.
    if (IsLoaded("libopus.so.0")) {
        GTEST_SKIP()
            << "libopus is in the process already (run the case on its own, as ctest does)";
    }

    ASSERT_TRUE(OpusLoad(opusFile));
    ASSERT_TRUE(OpusLib.IsOpen());
    // Asks which file the symbol really came from, rather than relying on the path that was passed
    // in.
    EXPECT_EQ(libtest::ObjectFileOf(dlsym(OpusLib.Native(), "opus_decoder_create")), opus);
    EXPECT_EQ(libtest::ObjectFileOfSlot(OpusFileApi.op_test_callbacks), opusFile);
    // opusfile's own need for libopus is met by the folder's copy: no other libopus came in.
    for (const std::string& name : libtest::LoadedObjects()) {
        EXPECT_TRUE(name.find("libopus.so") == std::string::npos || name == opus) << name;
    }

    OpusUnload();
    EXPECT_FALSE(OpusFileLib.IsOpen());
    EXPECT_FALSE(OpusLib.IsOpen());
    // Both copies must be gone, so neither handle may keep a reference after the single unload.
    EXPECT_FALSE(IsLoaded(opusFile));
    EXPECT_FALSE(IsLoaded(opus));
}

// A folder without libopus is no failure: OpusLib stays closed, opusfile's own dependency is left
// to the system loader, and the load still counts.
TEST_F(OpusBinding, OpusfileLoadsWithoutALibopusInItsFolder) {
    libtest::TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string opusFile =
        folder.Copy(libtest::SystemLibDir() + "libopusfile.so.0", "libopusfile.so.0");
    EXPECT_TRUE(OpusLoad(opusFile));
    EXPECT_TRUE(OpusFileLib.IsOpen());
    EXPECT_FALSE(OpusLib.IsOpen());
    EXPECT_EQ(OpusFileRefs, 1u);
}

// Without a folder in the name, libopus has to come through the loader's normal search. Which file
// that finds depends on the system, so the test asks only that there is one.
TEST_F(OpusBinding, ABareOpusfileNameTakesTheBareLibopusName) {
    EXPECT_TRUE(OpusLoad("libopusfile.so.0"));
    EXPECT_TRUE(OpusLib.IsOpen());
    EXPECT_NE(libtest::ObjectFileOf(dlsym(OpusLib.Native(), "opus_decoder_create")), "");
}

TEST_F(OpusBinding, LibopusAloneStaysOpenWhenOpusfileFails) {
    libtest::TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string opus = folder.Copy(libtest::SystemLibDir() + "libopus.so.0", "libopus.so");
    // The folder holds no opusfile yet, so this load opens libopus and then fails.
    EXPECT_FALSE(OpusLoad(folder.Path() + "libopusfile.so.0"));
    EXPECT_FALSE(OpusFileLib.IsOpen());
    EXPECT_TRUE(OpusLib.IsOpen());
    // The count is still 0 after the failed load, so this unload has nothing to release.
    OpusUnload();
    EXPECT_TRUE(OpusLib.IsOpen()) << "libopus closes only together with opusfile";
    EXPECT_TRUE(IsLoaded(opus));
    // A later successful load from the same folder still serves, and takes libopus along.
    folder.Copy(libtest::SystemLibDir() + "libopusfile.so.0", "libopusfile.so.0");
    EXPECT_TRUE(OpusLoad(folder.Path() + "libopusfile.so.0"));
    // The count goes from 1 to 0, and this time libopus closes as well.
    OpusUnload();
    EXPECT_FALSE(OpusLib.IsOpen());
    EXPECT_FALSE(IsLoaded(opus));
}

// ---- the pipe source callbacks --------------------------------------------------------

// A pipe whose read end is owned the way a web input owns it.
struct PipeSource {
    PipeSource() {
        int readFd = -1;
        int writeFd = -1;
        // If the pipe cannot be opened both pointers stay null, which is why the tests assert on
        // them first.
        if (OpenPipe(readFd, writeFd)) {
            reader = std::make_unique<PipeReadStream>(readFd);
            writer = std::make_unique<PipeWriteStream>(writeFd);
        }
    }
    // This is the address of the unique_ptr, not of the stream, so the callbacks can notice an
    // owner that has become empty. It stays valid only as long as this PipeSource does.
    void* Stream() { return &reader; } // what the web input hands to op_test_callbacks
    std::unique_ptr<PipeReadStream> reader;
    std::unique_ptr<PipeWriteStream> writer;
};

TEST(OpusSource, CallbackRecordIsReadSeekTellWithoutClose) {
    EXPECT_EQ(bindings::OpusFileCallbacks.read, &OpusSourceRead);
    EXPECT_EQ(bindings::OpusFileCallbacks.seek, &OpusSourceSeek);
    EXPECT_EQ(bindings::OpusFileCallbacks.tell, &OpusSourceTell);
    // Without a close callback opusfile leaves the stream alone, and its owner closes it.
    EXPECT_EQ(bindings::OpusFileCallbacks.close, nullptr);
}

TEST(OpusSource, ReadTakesWhatThePipeHoldsAndZeroAtItsEnd) {
    PipeSource pipe;
    ASSERT_TRUE(pipe.reader && pipe.writer);
    const std::string data = "OggS-and-some-more";
    // 18 bytes fit into the pipe's buffer, so this write finishes although nobody is reading yet.
    ASSERT_TRUE(pipe.writer->WriteAll(data.data(), data.size(), -1));

    unsigned char buffer[64] = {};
    EXPECT_EQ(OpusSourceRead(pipe.Stream(), buffer, 0), 0);
    EXPECT_EQ(pipe.reader->Position(), 0) << "a request of 0 bytes must not read";
    EXPECT_EQ(OpusSourceRead(pipe.Stream(), buffer, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "OggS");
    // One read: what is there, not the whole request.
    EXPECT_EQ(OpusSourceRead(pipe.Stream(), buffer, sizeof buffer),
              static_cast<int>(data.size() - 4));
    // While the write end is open an empty pipe makes the reader wait; only closing it turns the
    // next read into the end of the stream.
    pipe.writer->Close();
    EXPECT_EQ(OpusSourceRead(pipe.Stream(), buffer, sizeof buffer), 0);
}

TEST(OpusSource, ReadWaitsUntilThePipeDelivers) {
    PipeSource pipe;
    ASSERT_TRUE(pipe.reader && pipe.writer);
    // The writer is late on purpose: a read that returned 0 on a pipe that is merely empty would
    // look like the end of the stream to opusfile.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pipe.writer->WriteAll("x", 1, -1);
    });
    unsigned char buffer[8] = {};
    EXPECT_EQ(OpusSourceRead(pipe.Stream(), buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], 'x');
    // Joined before `pipe` is destroyed, since the thread uses its writer.
    late.join();
}

TEST(OpusSource, BadArgumentsAreReadErrorsNotCrashes) {
    PipeSource pipe;
    ASSERT_TRUE(pipe.reader && pipe.writer);
    ASSERT_TRUE(pipe.writer->WriteAll("abc", 3, -1));
    std::unique_ptr<PipeReadStream> emptyOwner;
    unsigned char buffer[8] = {};
    // opusfile takes a negative result from a read callback as an error and 0 as the end of the
    // data, so the sign matters here.
    EXPECT_LT(OpusSourceRead(nullptr, buffer, 4), 0);
    EXPECT_LT(OpusSourceRead(&emptyOwner, buffer, 4), 0);
    EXPECT_LT(OpusSourceRead(pipe.Stream(), nullptr, 4), 0);
    EXPECT_LT(OpusSourceRead(pipe.Stream(), buffer, -1), 0);
    // A request for 0 bytes is answered before the stream is looked at, so even a null stream
    // gives 0.
    EXPECT_EQ(OpusSourceRead(nullptr, buffer, 0), 0);
    // None of the refused calls may have taken any of the three waiting bytes.
    EXPECT_EQ(pipe.reader->Position(), 0);
}

TEST(OpusSource, SeekAndTellAlwaysRefuseAndLeaveTheStream) {
    PipeSource pipe;
    ASSERT_TRUE(pipe.reader && pipe.writer);
    ASSERT_TRUE(pipe.writer->WriteAll("abcdef", 6, -1));
    unsigned char buffer[2] = {};
    ASSERT_EQ(OpusSourceRead(pipe.Stream(), buffer, 2), 2);
    // Covers seeks that would change nothing, the extreme offsets and a whence that does not
    // exist; all are refused alike, which is how opusfile learns that the source cannot seek.
    const struct {
        opus_int64 offset;
        int whence;
    } seeks[] = {{0, SEEK_SET}, {2, SEEK_SET},         {0, SEEK_CUR},         {-1, SEEK_CUR},
                 {0, SEEK_END}, {INT64_MAX, SEEK_SET}, {INT64_MIN, SEEK_END}, {5, 42}};
    for (const auto& s : seeks) {
        EXPECT_EQ(OpusSourceSeek(pipe.Stream(), s.offset, s.whence), -1)
            << s.offset << " " << s.whence;
    }
    EXPECT_EQ(OpusSourceSeek(nullptr, 0, SEEK_SET), -1);
    EXPECT_EQ(OpusSourceTell(pipe.Stream()), -1);
    EXPECT_EQ(OpusSourceTell(nullptr), -1);
    EXPECT_EQ(pipe.reader->Position(), 2);
    // The two bytes after "ab" come next, so the refused seeks neither skipped nor lost anything.
    ASSERT_EQ(OpusSourceRead(pipe.Stream(), buffer, 2), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "cd");
}

TEST(OpusSource, RealOpusfileDecodesAnOggOpusStreamFromThePipe) {
    LORVANE_REQUIRE_ENV("LORVANE_FIXTURES_DIR");
    std::FILE* file = std::fopen(testenv::FixturePath("tone440_mono_10s.opus").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> bytes;
    unsigned char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(file);
    ASSERT_GT(bytes.size(), 1000u);

    ASSERT_TRUE(OpusLoad(LibDir() + "libopusfile.so.0"));
    PipeSource pipe;
    ASSERT_TRUE(pipe.reader && pipe.writer);
    // Written from a second thread, because a file larger than the pipe's buffer would block the
    // writer until someone reads. The close afterwards is what lets the decoder reach the end.
    std::thread feeder([&] {
        pipe.writer->WriteAll(bytes.data(), bytes.size(), -1);
        pipe.writer->Close();
    });

    int error = 0;
    // op_test_callbacks only recognises the stream; op_test_open then finishes opening it, and
    // both read from the pipe.
    OggOpusFile* of = OpusFileApi.op_test_callbacks(pipe.Stream(), &bindings::OpusFileCallbacks,
                                                    nullptr, 0, &error);
    ASSERT_NE(of, nullptr) << error;
    EXPECT_EQ(OpusFileApi.op_test_open(of), 0);
    EXPECT_EQ(OpusFileApi.op_seekable(of), 0) << "the pipe must count as not seekable";
    EXPECT_EQ(OpusFileApi.op_channel_count(of, -1), 1);
    long frames = 0;
    float pcm[5760];
    for (int got; (got = OpusFileApi.op_read_float(of, pcm, 5760, nullptr)) > 0;) {
        // op_read_float counts samples per channel, while the buffer size is given in floats. For
        // this mono stream the two are the same.
        frames += got;
    }
    OpusFileApi.op_free(of);
    // The feeder has to end before `pipe` and `bytes` go away.
    feeder.join();
    // opusfile decodes at 48000 frames a second, so ten seconds are 480000 frames; anything from
    // 456000 to 504000 passes.
    EXPECT_NEAR(static_cast<double>(frames) / 48000.0, 10.0, 0.5);
    libtest::UnloadAllBindings();
}

} // namespace
