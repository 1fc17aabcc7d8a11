#include "bindings/opusfile_binding.h"

#include "bindings/binding_module.h"

#include "platform/pipe_stream.h"

OpusFileEntryPoints OpusFileApi;
LibraryHandle OpusFileLib;
LibraryHandle OpusLib;
std::uint32_t OpusFileRefs = 0;

namespace {
#define LORVANE_COUNT_NAME(name) +1
static_assert(sizeof(OpusFileEntryPoints) ==
                  (0 LORVANE_OPUSFILE_ENTRY_POINTS(LORVANE_COUNT_NAME)) * sizeof(void*),
              "one slot per name");
static_assert((0 LORVANE_OPUSFILE_ENTRY_POINTS(LORVANE_COUNT_NAME)) == 51);
#undef LORVANE_COUNT_NAME

void ResolveAll(const LibraryHandle& library, OpusFileEntryPoints& api) {
#define LORVANE_RESOLVE(name) ResolveEntryPoint(library, #name, api.name);
    LORVANE_OPUSFILE_ENTRY_POINTS(LORVANE_RESOLVE)
#undef LORVANE_RESOLVE
}

bool HasCalledEntryPoints(const OpusFileEntryPoints& api) {
#define LORVANE_IS_SET(name) &&api.name != nullptr
    return true LORVANE_OPUSFILE_CALLED_ENTRY_POINTS(LORVANE_IS_SET);
#undef LORVANE_IS_SET
}

// libopus next to the given opusfile: the path's folder part (through its last "/") and
// libopus's name; the bare name when the path has no folder part.
std::string OpusPathBeside(const std::string& opusFilePath) {
    const std::size_t slash = opusFilePath.rfind('/');
    if (slash == std::string::npos) {
        return kOpusDefaultFileName;
    }
    return opusFilePath.substr(0, slash + 1) + kOpusDefaultFileName;
}

PipeReadStream* StreamOf(void* stream) {
    auto* owner = static_cast<std::unique_ptr<PipeReadStream>*>(stream);
    return owner == nullptr ? nullptr : owner->get();
}
} // namespace

bool OpusLoad(const std::string& libraryPath) {
    return LoadBindingModule(
        OpusFileLib, OpusFileRefs, OpusFileApi,
        [&] {
            // libopus first, so that opusfile's dependency on it is met by the build
            // already in the process (the folder's) rather than searched for anew. A
            // libopus left open by an earlier failed load is kept unless this one opens.
            LibraryHandle opus =
                LibraryHandle::Open(libraryPath.empty() ? std::string(kOpusDefaultFileName)
                                                        : OpusPathBeside(libraryPath));
            if (opus) {
                OpusLib = std::move(opus);
            }
            return LibraryHandle::Open(libraryPath.empty() ? kOpusFileDefaultFileName
                                                           : libraryPath);
        },
        [](const LibraryHandle& library) -> std::optional<OpusFileEntryPoints> {
            OpusFileEntryPoints api;
            ResolveAll(library, api);
            if (!HasCalledEntryPoints(api)) {
                return std::nullopt; // opusfile closes; libopus stays as it is
            }
            return api;
        });
}

void OpusUnload() {
    if (DropBindingReference(OpusFileLib, OpusFileRefs)) {
        CloseBindingModule(OpusFileLib, OpusFileApi);
        OpusLib.Close(); // libopus goes only together with opusfile
    }
}

int OpusSourceRead(void* stream, unsigned char* buffer, int count) noexcept {
    if (count == 0) {
        return 0;
    }
    PipeReadStream* pipe = StreamOf(stream);
    if (pipe == nullptr || buffer == nullptr || count < 0) {
        return -1;
    }
    const std::int64_t got = pipe->Read(buffer, static_cast<std::size_t>(count));
    if (got < 0) {
        return -1;
    }
    return static_cast<int>(got); // at most count
}

int OpusSourceSeek(void* /*stream*/, opus_int64 /*offset*/, int /*whence*/) noexcept {
    return -1;
}

opus_int64 OpusSourceTell(void* /*stream*/) noexcept {
    return -1;
}

namespace bindings {
const ::OpusFileCallbacks OpusFileCallbacks = {&OpusSourceRead, &OpusSourceSeek, &OpusSourceTell,
                                               nullptr};
} // namespace bindings
