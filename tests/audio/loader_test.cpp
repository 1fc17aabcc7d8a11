// The library loader against the real outside libraries (the build tree's lib/ folder and
// the system's default names), plus one PortAudio of the tests' own whose initialisation
// fails, which no real build can be made to do.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <xmmintrin.h>

#include "library_test_support.h"
#include "loader/device_table.h"
#include "loader/library_loader.h"

namespace {

using libtest::IsLoaded;
using libtest::LibDir;

using Statuses = std::array<int, 12>;

// Takes a snapshot of the twelve entries so that one comparison covers them all. The loads report
// at index 0 (PortAudio), 2 (mpg123), 4 (SoundTouch), 7 (opusfile) and 9 (fdk-aac); 10 and 11 hold
// the initialisation of PortAudio and mpg123. The entries are int8_t, and widening them to int
// makes a failed comparison print numbers rather than characters.
Statuses CurrentStatuses() {
    Statuses statuses{};
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        statuses[i] = LibraryStatus[i];
    }
    return statuses;
}

constexpr int N = -1; // not requested / not run

// The loader, the bindings with their reference counts and the status entries are process-wide, so
// a test would inherit what the one before it left. TearDown therefore puts all of them back, and
// the tests can state absolute counts and complete status arrays.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the JACK client library from starting a server while PortAudio probes its host
        // interfaces.
        setenv("JACK_NO_START_SERVER", "1", 1);
        // Creating the loader changes the floating-point masks of the calling thread, and one test
        // unmasks them on purpose, so the register is saved here and put back at the end of
        // TearDown.
        mxcsr_ = _mm_getcsr();
    }
    void TearDown() override {
        // The loader goes first and gives back one reference per library; the loops in
        // UnloadAllBindings then drop what is left, such as second references and SoundTouch,
        // which the loader's shutdown does not release.
        FreeAudioLibraries();
        libtest::UnloadAllBindings();
        // A later load call keeps entries 10 and 11, so they are set back by hand to "not run".
        for (std::int8_t& status : LibraryStatus) {
            status = -1;
        }
        // Tests take an empty text as proof that nothing was initialised, so text from an earlier
        // test must not remain.
        PortAudioVersionText.clear();
        Mpg123DecoderName.clear();
        _mm_setcsr(mxcsr_);
    }

    static std::string PortAudioFile() { return LibDir() + "libportaudio.so.2"; }
    static std::string Mpg123File() { return LibDir() + "libmpg123.so.0"; }
    static std::string OpusFileFile() { return LibDir() + "libopusfile.so.0"; }
    static std::string FdkAacFile() { return LibDir() + "libfdk-aac.so.2"; }
    static std::string SoundTouchFile() { return LibDir() + "libSoundTouchDll.so.1"; }

    // The window's first call: the four libraries from the folder.
    static std::int32_t LoadFolder(const std::string& opusFile = OpusFileFile(),
                                   const std::string& portAudio = PortAudioFile()) {
        // The positions matter: PortAudio is path 1, mpg123 path 3, opusfile path 6 and fdk-aac
        // path 8. The temporary strings live until the call returns.
        return LoadAudioLibraries(portAudio.c_str(), nullptr, Mpg123File().c_str(), nullptr,
                                  nullptr, opusFile.c_str(), nullptr, FdkAacFile().c_str());
    }
    // The window's fallback: "system" for paths 1, 2, 3 and 8.
    static std::int32_t LoadSystemFallback() {
        // Opusfile (path 6) is left out, so its entry goes back to -1 and a copy that is already
        // loaded is not touched.
        return LoadAudioLibraries("system", "system", "system", nullptr, nullptr, nullptr, nullptr,
                                  "system");
    }
    // Whether PortAudio (loaded) is initialised: it answers the device count then.
    static bool PortAudioInitialised() {
        // The null check comes first because the entry point is unset while PortAudio is not
        // loaded.
        return PortAudioApi.Pa_GetDeviceCount != nullptr &&
               PortAudioApi.Pa_GetDeviceCount() != paNotInitialized;
    }

private:
    unsigned int mxcsr_ = 0;
};

TEST_F(LoaderTest, NothingRequestedGivesMinusOneAndOpensNothing) {
    // A file that really loads: if a spare path were opened by mistake, the IsOpen checks below
    // would notice.
    const std::string spare = PortAudioFile();
    const struct {
        const char* what;
        std::array<const char*, 8> paths;
    } cases[] = {
        {"all absent", {}},
        {"all empty", {"", "", "", "", "", "", "", ""}},
        {"absent and empty mixed", {nullptr, "", nullptr, "", nullptr, "", nullptr, ""}},
        // Paths 2, 4, 5 and 7 belong to no library: stored, never loaded.
        {"spare paths only",
         {nullptr, spare.c_str(), nullptr, spare.c_str(), spare.c_str(), nullptr, spare.c_str(),
          nullptr}},
    };
    // The loader is not freed between the cases, so the later ones also show that a call on an
    // existing loader stores its new paths.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto& p = c.paths;
        EXPECT_EQ(LoadAudioLibraries(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]), -1);
        ASSERT_NE(LibraryLoader, nullptr);
        EXPECT_EQ(CurrentStatuses(), Statuses({N, N, N, N, N, N, N, N, N, N, N, N}));
        EXPECT_FALSE(PortAudioLib.IsOpen());
        EXPECT_FALSE(Mpg123Lib.IsOpen());
        EXPECT_FALSE(OpusFileLib.IsOpen());
        EXPECT_FALSE(FdkAacLib.IsOpen());
        EXPECT_TRUE(PortAudioVersionText.empty()) << "nothing may be initialised";
    }
    EXPECT_EQ(LibraryLoader->SecondPath, spare);
    EXPECT_EQ(LibraryLoader->SeventhPath, spare);
}

TEST_F(LoaderTest, FolderLoadInitialisesPortAudioAndMpg123) {
    ASSERT_EQ(LoadFolder(), 0);
    // The four requested loads (0, 2, 7, 9) and both initialisations (10, 11) read 0; the entries
    // nobody asked for stay at -1.
    EXPECT_EQ(CurrentStatuses(), Statuses({0, N, 0, N, N, N, N, 0, N, 0, 0, 0}));
    EXPECT_EQ(PortAudioRefs, 1u);
    EXPECT_EQ(Mpg123Refs, 1u);
    EXPECT_EQ(OpusFileRefs, 1u);
    EXPECT_EQ(FdkAacRefs, 1u);
    EXPECT_TRUE(PortAudioInitialised());
    EXPECT_NE(PortAudioVersionText.find("PortAudio"), std::string::npos) << PortAudioVersionText;
    EXPECT_FALSE(Mpg123DecoderName.empty());
    EXPECT_EQ(LibraryLoader->PortAudioPath, PortAudioFile());
    EXPECT_EQ(LibraryLoader->OpusFilePath, OpusFileFile());
    EXPECT_NE(LibraryLoader->SharedPauseGate, nullptr);
    // The default device records belong to the default device numbers.
    EXPECT_EQ(LibraryLoader->OutputDevice >= 0, LibraryLoader->OutputDeviceInfo != nullptr);
    // Comparing two booleans lets the test pass on a machine without an input device, where -1
    // goes together with a null record.
    EXPECT_EQ(LibraryLoader->InputDevice >= 0, LibraryLoader->InputDeviceInfo != nullptr);

    // A later call resets the load entries but keeps the initialisation entries.
    EXPECT_EQ(
        LoadAudioLibraries(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        -1);
    // Entries 0, 2, 7 and 9 drop from 0 to -1, while 10 and 11 still report the first call.
    EXPECT_EQ(CurrentStatuses(), Statuses({N, N, N, N, N, N, N, N, N, N, 0, 0}));
    EXPECT_TRUE(PortAudioLib.IsOpen()) << "a library not requested stays loaded";
}

TEST_F(LoaderTest, SystemFallbackAfterAFailedOpusfileKeepsTheFolderBuilds) {
    // If an object of this name is already in the process, the dynamic linker may answer a bare
    // file name with it. The check of which file was opened only means something when there was
    // none.
    const bool fresh = !IsLoaded("libportaudio.so.2");
    ASSERT_EQ(LoadFolder(LibDir() + "libopusfile-missing.so.0"), -1);
    // A 2 marks a requested library that failed to load. The other three did load and keep their
    // references, but one failure is enough to skip both initialisations, so 10 and 11 stay at -1.
    EXPECT_EQ(CurrentStatuses(), Statuses({0, N, 0, N, N, N, N, 2, N, 0, N, N}));
    EXPECT_FALSE(PortAudioInitialised()) << "a failed call must not initialise";
    EXPECT_TRUE(PortAudioVersionText.empty());

    ASSERT_EQ(LoadSystemFallback(), 0);
    EXPECT_EQ(CurrentStatuses(), Statuses({0, N, 0, N, N, N, N, N, N, 0, 0, 0}));
    // The folder build was still open, so the second request only counted up, from 1 to 2, and did
    // not open the system's file.
    EXPECT_EQ(PortAudioRefs, 2u);
    EXPECT_EQ(Mpg123Refs, 2u);
    EXPECT_EQ(FdkAacRefs, 2u);
    EXPECT_FALSE(OpusFileLib.IsOpen());
    EXPECT_TRUE(PortAudioInitialised());
    EXPECT_EQ(LibraryLoader->PortAudioPath, "") << "the keyword reads empty in the loader";
    EXPECT_EQ(LibraryLoader->FdkAacPath, "");
    if (fresh) {
        EXPECT_EQ(libtest::ObjectFileOfSlot(PortAudioApi.Pa_Initialize), PortAudioFile());
    }

    // Shutdown drops one reference each: what holds two stays open, without its shutdown
    // call.
    FreeAudioLibraries();
    EXPECT_EQ(LibraryLoader, nullptr);
    EXPECT_EQ(PortAudioRefs, 1u);
    EXPECT_EQ(Mpg123Refs, 1u);
    EXPECT_EQ(FdkAacRefs, 1u);
    EXPECT_TRUE(PortAudioLib.IsOpen());
    EXPECT_TRUE(PortAudioInitialised());
}

TEST_F(LoaderTest, SystemFallbackAfterAFailedPortAudioOpensTheDefaultName) {
    const bool fresh = !IsLoaded("libportaudio.so.2");
    // The first argument is opusfile's path and the second PortAudio's, so here only PortAudio is
    // missing.
    ASSERT_EQ(LoadFolder(OpusFileFile(), LibDir() + "libportaudio-missing.so.2"), -1);
    EXPECT_EQ(CurrentStatuses(), Statuses({2, N, 0, N, N, N, N, 0, N, 0, N, N}));

    ASSERT_EQ(LoadSystemFallback(), 0);
    EXPECT_EQ(CurrentStatuses(), Statuses({0, N, 0, N, N, N, N, N, N, 0, 0, 0}));
    // The failed load took no reference, so PortAudio starts at 1 here, while mpg123 and fdk-aac
    // go from 1 to 2.
    EXPECT_EQ(PortAudioRefs, 1u);
    EXPECT_EQ(Mpg123Refs, 2u);
    EXPECT_EQ(FdkAacRefs, 2u);
    EXPECT_EQ(OpusFileRefs, 1u) << "opusfile stays loaded from the folder";
    if (fresh) {
        const std::string opened = libtest::ObjectFileOfSlot(PortAudioApi.Pa_Initialize);
        // rfind with position 0 is a prefix test: npos means that the path does not begin with the
        // build tree's folder.
        EXPECT_EQ(opened.rfind(LibDir(), 0), std::string::npos) << opened;
        // Compares the files themselves, not the spelling of their paths, because the linker may
        // report another route to the same file through a symbolic link.
        EXPECT_TRUE(
            std::filesystem::equivalent(opened, libtest::SystemLibDir() + "libportaudio.so.2"))
            << opened;
    }
}

TEST_F(LoaderTest, OnlyTheLowerCaseKeywordMeansTheDefaultName) {
    const struct {
        const char* path;
        std::int32_t result;
        int status;
    } cases[] = {
        {"system", 0, 0},   {"System", -1, 2},  {"SYSTEM", -1, 2},
        {"system ", -1, 2}, {" system", -1, 2}, {"sys", -1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LoadAudioLibraries(c.path, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr),
                  c.result);
        EXPECT_EQ(LibraryStatus[0], c.status);
        // The keyword is stored as an empty path, but any other text is kept even when its load
        // failed.
        EXPECT_EQ(LibraryLoader->PortAudioPath, c.result == 0 ? "" : c.path);
        // Without this release the PortAudio opened by the first case would stay referenced, and
        // the following bad paths would merely count it up and succeed.
        FreeAudioLibraries();
        libtest::UnloadAllBindings();
    }
}

TEST_F(LoaderTest, LibrariesWithoutPortAudioOrMpg123GiveMinusOne) {
    // Loaded, but there is nothing to initialise.
    EXPECT_EQ(LoadAudioLibraries(nullptr, nullptr, nullptr, nullptr, nullptr,
                                 OpusFileFile().c_str(), nullptr, nullptr),
              -1);
    // The load worked, as entry 7 shows, and the result is still -1. A caller cannot take -1 to
    // mean that a library was not found; the entries tell the two apart.
    EXPECT_EQ(CurrentStatuses(), Statuses({N, N, N, N, N, N, N, 0, N, N, N, N}));
    EXPECT_TRUE(OpusFileLib.IsOpen());
    EXPECT_EQ(LoadAudioLibraries(nullptr, nullptr, nullptr, nullptr, nullptr, "system", nullptr,
                                 "system"),
              -1);
    EXPECT_EQ(CurrentStatuses(), Statuses({N, N, N, N, N, N, N, 0, N, 0, N, N}));
}

TEST_F(LoaderTest, FailedPortAudioInitialisationLeavesMpg123sOutcome) {
    // PortAudio loads and fails to initialise; mpg123 initialises: the result is 0.
    ASSERT_EQ(LoadAudioLibraries(LORVANE_FAILING_PORTAUDIO, nullptr, Mpg123File().c_str(), nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(LibraryStatus[0], 0);
    // The entry keeps only the low byte of PortAudio's error code: paInsufficientMemory is -9992,
    // which is stored as -8.
    EXPECT_EQ(LibraryStatus[10], static_cast<std::int8_t>(paInsufficientMemory));
    // A code whose low byte is zero would read as success, so the test's library has to fail with
    // one that survives the narrowing.
    EXPECT_NE(LibraryStatus[10], 0);
    EXPECT_EQ(LibraryStatus[11], 0);
    EXPECT_EQ(PortAudioVersionText, "failing PortAudio") << "taken whatever Pa_Initialize says";
    EXPECT_EQ(LibraryLoader->OutputDevice, -1);
    EXPECT_EQ(LibraryLoader->OutputDeviceInfo, nullptr);
    EXPECT_EQ(LibraryLoader->InputDevice, -1);

    // Without mpg123, the same failure is the call's failure.
    FreeAudioLibraries();
    libtest::UnloadAllBindings();
    EXPECT_EQ(LoadAudioLibraries(LORVANE_FAILING_PORTAUDIO, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr),
              -1);
    // Entry 11 was 0 in the first half; with a new loader and no mpg123 requested it must read
    // "not run" again.
    EXPECT_EQ(LibraryStatus[11], -1);
}

// Together with the test above this fixes the order of the results. One successful initialisation
// gives 0 whatever the other did; with none, a failed mpg123 gives -2, and a failed PortAudio
// without mpg123 gives -1.
TEST_F(LoaderTest, FailedMpg123InitialisationGivesMinusTwoUnlessPortAudioInitialised) {
    // Neither initialises: mpg123's failure is the result.
    EXPECT_EQ(LoadAudioLibraries(LORVANE_FAILING_PORTAUDIO, nullptr, LORVANE_FAILING_MPG123,
                                 nullptr, nullptr, nullptr, nullptr, nullptr),
              -2);
    EXPECT_EQ(LibraryStatus[2], 0);
    EXPECT_EQ(LibraryStatus[10], static_cast<std::int8_t>(paInsufficientMemory));
    EXPECT_EQ(LibraryStatus[11], 1);
    EXPECT_EQ(Mpg123DecoderName, "") << "no decoder list after a failed mpg123_init";

    // PortAudio initialises: the mpg123 failure stays in its entry only.
    FreeAudioLibraries();
    // The failing PortAudio must be fully released, or the next call would keep using it instead
    // of opening the real one.
    libtest::UnloadAllBindings();
    EXPECT_EQ(LoadAudioLibraries(PortAudioFile().c_str(), nullptr, LORVANE_FAILING_MPG123, nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(LibraryStatus[10], 0);
    EXPECT_EQ(LibraryStatus[11], 1);
}

TEST_F(LoaderTest, LibraryLackingEntryPointsFailsTheCallWithoutCrashing) {
    EXPECT_EQ(LoadAudioLibraries(LORVANE_PARTIAL_LIBRARY, nullptr, LORVANE_PARTIAL_LIBRARY, nullptr,
                                 nullptr, LORVANE_PARTIAL_LIBRARY, nullptr,
                                 LORVANE_PARTIAL_LIBRARY),
              -1);
    // The file opens but lacks the functions, and that counts as the same failure, 2, as a missing
    // file.
    EXPECT_EQ(CurrentStatuses(), Statuses({2, N, 2, N, N, N, N, 2, N, 2, N, N}));
    // A load that fails halfway has to close its handle again.
    EXPECT_FALSE(IsLoaded(LORVANE_PARTIAL_LIBRARY));
    // The device layer has nothing to work on and leaves the table alone.
    ScanDevices();
    EXPECT_EQ(DeviceCount, 0);
    EXPECT_LT(ResetDeviceLayer(), 0);
}

TEST_F(LoaderTest, PluginLibraryRules) {
    const std::string folderBuild = SoundTouchFile();
    // A marker outside the results expected here: an entry that still reads 5 shows that the call
    // refused its arguments before it tried to load, whereas 2 shows an attempt that failed.
    constexpr int kUntouched = 5;
    const struct {
        const char* name;
        const char* path;
        std::int32_t result;
        int status;
    } cases[] = {
        {"soundtouch", folderBuild.c_str(), 0, 0},
        {"SoundTouch", folderBuild.c_str(), 0, 0},
        {"getbpm", folderBuild.c_str(), 0, 0},
        {"GetBPM", folderBuild.c_str(), 0, 0},
        {"tempo", folderBuild.c_str(), -1, kUntouched},
        {"", folderBuild.c_str(), -1, kUntouched},
        {nullptr, folderBuild.c_str(), -1, kUntouched},
        {"soundtouch", "", -1, kUntouched},
        {"soundtouch", nullptr, -1, kUntouched},
        // The default name is Debian's C++ library, which has no C interface.
        {"soundtouch", "system", -1, 2},
        {"soundtouch", "System", -1, 2},
        {"soundtouch", LORVANE_PARTIAL_LIBRARY, -1, 2},
    };
    // The plugin call has to give the same result and status whether or not a loader exists.
    for (const bool withLoader : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " " +
                         (c.path ? c.path : "(null)") + (withLoader ? " with loader" : ""));
            if (withLoader) {
                LoadAudioLibraries(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
            }
            // Set after LoadAudioLibraries, because that call resets the load entries and would
            // overwrite the marker.
            LibraryStatus[4] = kUntouched;
            EXPECT_EQ(LoadPluginLibrary(c.name, c.path), c.result);
            EXPECT_EQ(LibraryStatus[4], c.status);
            EXPECT_EQ(SoundTouchLib.IsOpen(), c.result == 0);
            if (withLoader) {
                // Unlike PortAudio's path, this one is stored only after a successful load.
                EXPECT_EQ(LibraryLoader->SoundTouchPath, c.result == 0 ? c.path : "");
            }
            FreeAudioLibraries();
            // FreeAudioLibraries leaves SoundTouch open, so it is closed here; otherwise the next
            // case would find it loaded and succeed by counting up.
            libtest::UnloadAllBindings();
        }
    }
    // Both plugin names load the same library: the second only counts up.
    EXPECT_EQ(LoadPluginLibrary("soundtouch", folderBuild.c_str()), 0);
    // On its own "system" fails, as the table shows. Here it returns 0 because the library is
    // already open and its path is not tried.
    EXPECT_EQ(LoadPluginLibrary("getbpm", "system"), 0);
    EXPECT_EQ(SoundTouchRefs, 2u);
}

TEST_F(LoaderTest, ShutdownUnloadsTheFourAndKeepsSoundTouch) {
    FreeAudioLibraries(); // no loader: nothing happens
    UnloadAudioLibraries();
    // Takes a reference directly from the binding, without a loader that could own it.
    ASSERT_TRUE(PortAudioLoad(PortAudioFile()));
    UnloadAudioLibraries(); // still no loader: the binding keeps its reference
    EXPECT_EQ(PortAudioRefs, 1u);
    // Gives that reference back by hand, so that the folder load below starts from a count of
    // zero.
    PortAudioUnload();

    const bool fresh = !IsLoaded("libportaudio.so.2") && !IsLoaded("libfdk-aac.so.2");
    ASSERT_EQ(LoadFolder(), 0);
    ASSERT_EQ(LoadPluginLibrary("soundtouch", SoundTouchFile().c_str()), 0);
    FreeAudioLibraries();
    EXPECT_EQ(LibraryLoader, nullptr);
    EXPECT_FALSE(PortAudioLib.IsOpen());
    EXPECT_FALSE(Mpg123Lib.IsOpen());
    EXPECT_FALSE(FdkAacLib.IsOpen());
    EXPECT_FALSE(OpusFileLib.IsOpen());
    // libopus has a handle of its own beside opusfile's, and it must not stay open after the
    // shutdown.
    EXPECT_FALSE(OpusLib.IsOpen());
    if (fresh) {
        // Asks the dynamic linker itself, since a closed binding does not prove that the file has
        // left the process.
        EXPECT_FALSE(IsLoaded(PortAudioFile()));
        EXPECT_FALSE(IsLoaded(FdkAacFile()));
    }
    EXPECT_TRUE(SoundTouchLib.IsOpen()) << "SoundTouch stays until the process ends";
    FreeAudioLibraries(); // a second time: nothing happens
    EXPECT_EQ(LibraryLoader, nullptr);
}

TEST_F(LoaderTest, CreatingTheLoaderMasksFloatingPointExceptionsForLaterThreads) {
    // Bits 7 to 12 of MXCSR mask the six SSE exceptions, and a set bit means masked. With them
    // cleared, a division by zero would raise SIGFPE.
    _mm_setcsr(_mm_getcsr() & ~0x1F80u); // every exception unmasked
    // One thread started and joined first, so that a thread a sanitizer's runtime starts
    // with the first thread is counted in the baseline.
    std::thread([] {}).join();
    const int threadsBefore = testenv::ThreadCount();
    LoadAudioLibraries(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);
    unsigned short x87 = 0;
    // The x87 unit has its own control word, with its six masks in bits 0 to 5, so MXCSR alone
    // does not show that both units are masked.
    __asm__ __volatile__("fnstcw %0" : "=m"(x87));
    EXPECT_EQ(x87 & 0x3F, 0x3F);
    unsigned int threadMxcsr = 0;
    // A new thread starts with the floating-point settings of the thread that creates it, so
    // masking the caller also covers threads started later. The join comes before the value is
    // read.
    std::thread([&] { threadMxcsr = _mm_getcsr(); }).join();
    EXPECT_EQ(threadMxcsr & 0x1F80u, 0x1F80u);
    // A joined thread can linger in /proc for a moment after it has ended.
    for (int i = 0; i < 100 && testenv::ThreadCount() > threadsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(testenv::ThreadCount(), threadsBefore) << "the loader's short thread is gone";

    // Loading a library that unmasks exceptions while it initialises leaves the mask.
    LoadAudioLibraries(LORVANE_PARTIAL_LIBRARY, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr);
    // A library's initialisers run on the thread that loads it, so the mask has to hold after the
    // load too, not only when the loader is created.
    EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);
}

} // namespace
