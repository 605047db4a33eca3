#pragma once
// SDL's ALSA back end probes every device that ALSA's configuration names; on a machine
// without a sound card each failed probe prints an "ALSA lib ..." line on the terminal from
// ALSA itself. SDL's own error text already says why no device opened (and the audio
// output reports that once), so ALSA's lines are kept off the terminal.

// Call before the first start of SDL's audio sub-system; later calls do nothing.
void PlatformQuietAudioBackend();
