#pragma once
// The polyphone model's tokenizer is declared with its catalogue.
#include "DuzudAdeve/TTS/FrontEnd/MandarinPolyphoneCatalog.h"
