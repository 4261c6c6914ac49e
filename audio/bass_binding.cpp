/*
 * Builds one table of the audio library's functions, looked up by their exported names and loaded
 * on demand through a single shared VendorBinding for BASS_LIBRARY_FILE. bass_binding gives that
 * binding a callback that names each required export and the one optional export. bass_load_error
 * reads the error kept by the same shared instance.
 */
#include "audio/bass_binding.h"

#include "platform/vendor_binding.h"

namespace vokalin {
namespace {

platform::VendorBinding<BassBinding>& vendor() {
    // A function-local static, built at the first call of either function below, so both share
    // this one instance and its load state.
    static platform::VendorBinding<BassBinding> instance(BASS_LIBRARY_FILE);
    return instance;
}

}  // namespace

const BassBinding* bass_binding() {
    // Each bind fills a member of b by its exported name; bind.optional alone may leave its member
    // null without failing the load.
    return vendor().get([](platform::SymbolBinder& bind, BassBinding& b) {
        bind("BASS_Init", b.init);
        bind("BASS_Free", b.free);
        bind("BASS_StreamCreateFile", b.stream_create_file);
        bind("BASS_StreamCreateURL", b.stream_create_url);
        bind("BASS_ChannelPlay", b.channel_play);
        bind("BASS_ChannelPause", b.channel_pause);
        bind("BASS_ChannelStop", b.channel_stop);
        bind("BASS_ChannelGetPosition", b.channel_get_position);
        bind("BASS_ChannelSetPosition", b.channel_set_position);
        bind("BASS_ChannelGetLength", b.channel_get_length);
        bind("BASS_ChannelGetTags", b.channel_get_tags);
        bind("BASS_ChannelIsActive", b.channel_is_active);
        // Not in a library placed by an earlier version: the segment player then
        // notices each end at its next look instead.
        bind.optional("BASS_ChannelSetSync", b.channel_set_sync);
        bind("BASS_StreamFree", b.stream_free);
        bind("BASS_ChannelGetData", b.channel_get_data);
        bind("BASS_SetVolume", b.set_volume);
        bind("BASS_GetVolume", b.get_volume);
        bind("BASS_ChannelBytes2Seconds", b.channel_bytes_to_seconds);
        bind("BASS_ChannelSeconds2Bytes", b.channel_seconds_to_bytes);
    });
}

std::string bass_load_error() {
    return vendor().error();
}

}  // namespace vokalin
