// The audio decoder file's class table. The program creates the decoder from this file by its class id,
// never through registration, so it carries no filter record.
#include "outside/decoders/OrnAudioDecoder.h"
#include "platform/moduleframe/FactoryTemplate.h"

CFactoryTemplate g_Templates[] = {
    {kOrnAudioDecoderName, &CLSID_OrnAudioDecoder, COrnAudioDecoder::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
