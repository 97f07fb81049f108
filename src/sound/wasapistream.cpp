// SPDX-License-Identifier: MIT
// The game's sound to Windows' audio engine by WASAPI: a shared-mode, event-driven stream on
// the default render endpoint, with the smallest period the engine allows, filled on a thread
// of its own that Windows' multimedia scheduler (MMCSS) runs as a game's audio. Where the
// engine offers its low-latency periods (IAudioClient3, Windows 10 on) and mixes at the
// game's rate, the stream takes the engine's own format at its smallest period; elsewhere
// IAudioClient at its smallest, converting the game's 16-bit samples. A device that goes
// (AUDCLNT_E_DEVICE_INVALIDATED: headphones unplugged, a USB card pulled) or a new default
// device is reported through lost(), for the driver to open anew on the default then.

#include "serverstream.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
// clang-format off
#include <windows.h>
#include <audioclient.h>
#include <avrt.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>
// clang-format on

namespace {

// What the stream's thread has got to: the transport waits for it to leave Opening.
enum class Stage { Opening, Open, Failed };

// One stream's life, shared by the transport and the stream's thread, so that a thread a close
// stopped waiting for (stuck in the engine) still has what it uses.
struct Session {
    int rate = 0;
    HANDLE wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // the engine wants sound
    HANDLE control = CreateEventW(nullptr, FALSE, FALSE, nullptr); // started, or stopping
    std::atomic<Stage> stage{Stage::Opening};
    std::atomic<bool> started{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> lost{false};
    std::atomic<bool> done{false};
    std::atomic<long> dry{0}; // the times the engine's buffer ran out
    ~Session() {
        CloseHandle(wanted);
        CloseHandle(control);
    }
    // Mixes into `out` unless the stream was closed: then silence, since the driver's mixer is
    // another thread's from the close on.
    void fill(int16_t* out, int frames) {
        std::lock_guard<std::mutex> lock(filling_);
        if (closed_)
            std::memset(out, 0, static_cast<size_t>(frames) * 4);
        else
            fill_(out, frames);
    }
    // Called by the transport's close: once it returns, no fill reaches the mixer.
    void close() {
        std::lock_guard<std::mutex> lock(filling_);
        closed_ = true;
    }
    explicit Session(FillFunction fill) : fill_(fill) {}

private:
    FillFunction fill_;
    std::mutex filling_;
    bool closed_ = false;
};

// Told by Windows, on a thread of its own, that the default render device changed: the
// stream is lost and the driver opens one on the new default.
class DefaultDeviceWatch : public IMMNotificationClient {
public:
    explicit DefaultDeviceWatch(Session& session) : session_(session) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(IMMNotificationClient)) {
            *out = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stream's thread's stack, unregistered before that ends.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        if (flow == eRender && role == eConsole)
            session_.lost.store(true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
        return S_OK;
    }

private:
    Session& session_;
};

template <typename T> void release(T*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

bool isFloat(const WAVEFORMATEX& format) {
    if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return format.wBitsPerSample == 32;
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE)
        return false;
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    return extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT && format.wBitsPerSample == 32;
}

bool isStereo16(const WAVEFORMATEX& format) {
    if (format.nChannels != 2 || format.wBitsPerSample != 16)
        return false;
    if (format.wFormatTag == WAVE_FORMAT_PCM)
        return true;
    return format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
           reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat ==
               KSDATAFORMAT_SUBTYPE_PCM;
}

// The engine's own format at its smallest period, where it has IAudioClient3 and mixes two
// channels at the game's rate, in 16-bit or float samples. Whether the stream is 32-bit float.
bool initializeLowLatency(IAudioClient* client, int rate, bool& floats) {
    IAudioClient3* client3 = nullptr;
    if (FAILED(client->QueryInterface(__uuidof(IAudioClient3), reinterpret_cast<void**>(&client3))))
        return false;
    WAVEFORMATEX* mix = nullptr;
    bool initialized = false;
    UINT32 defaultPeriod = 0, fundamental = 0, smallest = 0, largest = 0;
    if (SUCCEEDED(client3->GetMixFormat(&mix)) && mix->nChannels == 2 &&
        static_cast<int>(mix->nSamplesPerSec) == rate && (isFloat(*mix) || isStereo16(*mix)) &&
        SUCCEEDED(client3->GetSharedModeEnginePeriod(mix, &defaultPeriod, &fundamental, &smallest,
                                                     &largest)) &&
        SUCCEEDED(client3->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK, smallest,
                                                       mix, nullptr))) {
        floats = isFloat(*mix);
        initialized = true;
    }
    CoTaskMemFree(mix);
    release(client3);
    return initialized;
}

// The game's 16-bit stereo at its rate, which the engine converts, at the smallest period.
bool initializeConverting(IAudioClient* client, int rate) {
    REFERENCE_TIME defaultPeriod = 0, smallest = 0;
    if (FAILED(client->GetDevicePeriod(&defaultPeriod, &smallest)))
        return false;
    WAVEFORMATEX pcm = {};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = 2;
    pcm.nSamplesPerSec = static_cast<DWORD>(rate);
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = 4;
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                        AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    return SUCCEEDED(
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, smallest, 0, &pcm, nullptr));
}

// Mixes `frames` into the engine's buffer, as float where the engine mixes in float: the
// game's mixer makes 16-bit samples, converted through a buffer of the thread's own.
void fillBuffer(Session& session, BYTE* data, UINT32 frames, bool floats) {
    if (!floats) {
        session.fill(reinterpret_cast<int16_t*>(data), static_cast<int>(frames));
        return;
    }
    int16_t converted[2 * 1024];
    float* out = reinterpret_cast<float*>(data);
    while (frames > 0) {
        const UINT32 n = frames < 1024 ? frames : 1024;
        session.fill(converted, static_cast<int>(n));
        for (UINT32 i = 0; i < 2 * n; ++i)
            out[i] = static_cast<float>(converted[i]) / 32768.0f;
        out += 2 * n;
        frames -= n;
    }
}

// How long the engine, once it plays the stream steadily, may take none of its sound before
// the stream counts as lost. Windows reports a device that went (AUDCLNT_E_DEVICE_INVALIDATED);
// Wine's ALSA driver, whose sound server went, reports nothing and only stops taking sound.
// Steadily: after a quarter of a second's sound, since Wine's ALSA driver may take a stream's
// first periods and then nothing for over a second as it starts.
constexpr ULONGLONG stalledFor = 1000;    // ms
constexpr UINT64 steadyAfter = 48000 / 4; // frames

// What the engine has taken of a stream since it started, and when it last took some.
struct Taken {
    UINT64 frames = 0;
    ULONGLONG lastAt = 0; // GetTickCount64's
};

// Hands the engine all it has room for; false once the device has gone.
bool refill(Session& session, IAudioClient* client, IAudioRenderClient* render, UINT32 bufferFrames,
            bool floats, Taken& taken) {
    UINT32 queued = 0;
    if (FAILED(client->GetCurrentPadding(&queued)))
        return false;
    const UINT32 room = bufferFrames - queued;
    const ULONGLONG now = GetTickCount64();
    // Woken with nothing left to play, after the first fill: the engine ran out.
    if (queued == 0 && taken.frames > 0)
        session.dry.fetch_add(1);
    if (room == 0)
        return taken.frames < steadyAfter || now - taken.lastAt < stalledFor;
    taken.frames += room;
    taken.lastAt = now;
    BYTE* data = nullptr;
    if (FAILED(render->GetBuffer(room, &data)))
        return false;
    fillBuffer(session, data, room, floats);
    return SUCCEEDED(render->ReleaseBuffer(room, 0));
}

// A client of the device initialized for the game's stream: the engine's own format where it
// offers that, else a fresh client converting (one whose Initialize failed may not be
// initialized again).
IAudioClient* initializedClient(IMMDevice* device, int rate, bool& floats) {
    for (int converting = 0; converting < 2; ++converting) {
        IAudioClient* client = nullptr;
        if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                    reinterpret_cast<void**>(&client))))
            return nullptr;
        if (converting ? initializeConverting(client, rate)
                       : initializeLowLatency(client, rate, floats))
            return client;
        release(client);
    }
    return nullptr;
}

// The stream's thread, from open to close: opens the stream, waits to be started, then fills
// the engine's buffer each time it asks, until the stream is stopped or its device goes.
void runStream(std::shared_ptr<Session> session) {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IMMDeviceEnumerator* devices = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    DefaultDeviceWatch watch(*session);
    bool watching = false;
    bool floats = false;
    UINT32 bufferFrames = 0;
    const bool opened = com &&
                        SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr,
                                                   CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                                   reinterpret_cast<void**>(&devices))) &&
                        SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device)) &&
                        (client = initializedClient(device, session->rate, floats)) != nullptr &&
                        SUCCEEDED(client->SetEventHandle(session->wanted)) &&
                        SUCCEEDED(client->GetBufferSize(&bufferFrames)) &&
                        SUCCEEDED(client->GetService(__uuidof(IAudioRenderClient),
                                                     reinterpret_cast<void**>(&render)));
    if (opened)
        watching = SUCCEEDED(devices->RegisterEndpointNotificationCallback(&watch));
    session->stage.store(opened ? Stage::Open : Stage::Failed);
    while (opened && !session->started.load() && !session->stopping.load())
        WaitForSingleObject(session->control, INFINITE);
    if (opened && !session->stopping.load()) {
        DWORD task = 0;
        HANDLE scheduled = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task);
        // The stream's first fill, before the engine runs, is not the engine taking sound.
        Taken firstFill, taken;
        bool playing = refill(*session, client, render, bufferFrames, floats, firstFill) &&
                       SUCCEEDED(client->Start());
        const HANDLE waits[] = {session->wanted, session->control};
        while (playing && !session->stopping.load()) {
            // Woken by the engine, or every 200 ms without it, to see whether it stalled.
            if (WaitForMultipleObjects(2, waits, FALSE, 200) != WAIT_OBJECT_0 + 1)
                playing = refill(*session, client, render, bufferFrames, floats, taken);
        }
        if (!playing)
            session->lost.store(true);
        client->Stop();
        if (scheduled)
            AvRevertMmThreadCharacteristics(scheduled);
    }
    if (watching)
        devices->UnregisterEndpointNotificationCallback(&watch);
    release(render);
    release(client);
    release(device);
    release(devices);
    if (com)
        CoUninitialize();
    session->done.store(true);
}

// A stream's session and the thread that runs it.
struct Stream {
    std::shared_ptr<Session> session;
    std::thread thread;
};

Stream current;

// How long a device may take to open: a Bluetooth one may take seconds. The driver's keeper
// waits for it, the game playing on meanwhile, and gives up as the game ends.
constexpr int openingSteps = 1000; // of 10 ms

// Waits for `finished`, `steps` of 10 ms at most, giving up as soon as `giveUp` is set.
template <typename Finished>
void settle(Finished finished, int steps, const std::atomic<bool>* giveUp) {
    for (int step = 0; step < steps && !finished() && !(giveUp && giveUp->load()); ++step)
        Sleep(10);
}

// Closes the stream: from here on its thread never reaches the mixer. The thread is joined if
// it ends within a second, else left to end by itself with its session.
void stop(Stream& stream) {
    Session& session = *stream.session;
    session.close();
    session.stopping.store(true);
    SetEvent(session.control);
    settle([&] { return session.done.load(); }, 100, nullptr);
    if (session.done.load())
        stream.thread.join();
    else
        stream.thread.detach();
    stream.session.reset();
}

bool openStream(int rate, int, FillFunction fill, const std::atomic<bool>& giveUp) {
    Stream opening;
    opening.session = std::make_shared<Session>(fill);
    opening.session->rate = rate;
    opening.thread = std::thread(runStream, opening.session);
    Session& session = *opening.session;
    settle([&] { return session.stage.load() != Stage::Opening; }, openingSteps, &giveUp);
    if (session.stage.load() == Stage::Open && !giveUp.load()) {
        current = std::move(opening);
        return true;
    }
    stop(opening);
    return false;
}

void startStream() {
    current.session->started.store(true);
    SetEvent(current.session->control);
}

bool streamLost() { return current.session && current.session->lost.load(); }

long streamUnderruns() { return current.session ? current.session->dry.load() : 0; }

void closeStream() {
    if (current.session)
        stop(current);
}

} // namespace

// The engine's buffer runs out only where the stream's own thread filled it late.
long streamLateUnderruns() { return 0; }

const ServerStream wasapiStream = {"WASAPI",        openStream,          startStream, streamLost,
                                   streamUnderruns, streamLateUnderruns, closeStream};
