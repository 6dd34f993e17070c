// The video decoder file's class table. The program creates the decoder from this file by its class id,
// never through registration, so it carries no filter record.
#include "outside/decoders/OrnVideoDecoder.h"
#include "platform/moduleframe/FactoryTemplate.h"

CFactoryTemplate g_Templates[] = {
    {kOrnVideoDecoderName, &CLSID_OrnVideoDecoder, COrnVideoDecoder::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
