#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp::CLI {

// `--credential-status`: whether the text endpoint's token can be read without a dialog. An endpoint
// on this computer needs none, so the keyring is not asked.
int credentialStatusJob(const JobCall& call) {
    const auto endpoint = call.setup.settings().textEndpoint();
    const bool readable = !endpoint.sendsDataOffMachine() || call.setup.token(endpoint.credentialAccount()).has_value();
    if (readable) {
        call.out << "Credential accessible without a password dialog.\n" << std::flush;
        return 0;
    }
    call.out << "No token saved yet. Enter it once in Models.\n" << std::flush;
    return 2;
}

}  // namespace LorvanApp::CLI
