/*
 * Keeps process-wide association settings and opens DICOM associations through DCMTK as the
 * requesting side. The AE titles and the pre-connect hook sit under settingsMutex and the
 * time-outs are atomics, so any thread may read or change them. DcmAssociation::open initialises a
 * requestor network, proposes the given contexts, pushes the time-outs into DCMTK's globals, calls
 * the hook and requests the association; the find methods then pick accepted presentation context
 * IDs. close releases or aborts the association and drops the network, and the destructor calls
 * it.
 */
#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/internal/DcmCommandGuard.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/dcmnet/dulstruc.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace dcmSDK {

namespace {

// Guards localTitle, defaultCalled and beforeConnect; the time-outs are atomics and need no lock.
std::mutex settingsMutex;
// Used as the calling and called titles whenever a caller gives none.
std::string localTitle = "rivodavo";
std::string defaultCalled = "ANY-SCP";
// Both in seconds; setTimeouts keeps them at least 1.
std::atomic<int> connectSeconds{5};
std::atomic<int> messageSeconds{30};
// Called with the port just before each association request; copied under settingsMutex, called
// outside it.
std::function<void(int port)> beforeConnect;

// DCMTK keeps the socket accessor protected; a derived class may still name it.
struct SocketAccess : DcmTransportConnection {
    // Naming the protected member through a derived class passes the access check; the pointer is
    // then applied to the base object.
    static DcmNativeSocketType socketOf(DcmTransportConnection& connection) {
        return (connection.*(&SocketAccess::getSocket))();
    }
};

// Why the peer rejected the association, as the peer gave it ("Called AE Title Not Recognized").
std::string rejection(T_ASC_Association* association) {
    // The result is returned whenever the peer's parameters or their printed form give no reason.
    const std::string text = "association rejected";
    T_ASC_RejectParameters parameters{};
    if (association == nullptr || association->params == nullptr ||
        ASC_getRejectParameters(association->params, &parameters).bad()) {
        return text;
    }
    OFString said;
    ASC_printRejectParameters(said, &parameters);
    const std::string all = said.c_str();
    const std::string label = "Reason: ";
    const std::size_t at = all.find(label);
    if (at == std::string::npos) {
        return text;
    }
    // From text containing "Reason: Called AE Title Not Recognized" and a line break, the result
    // is "association rejected: Called AE Title Not Recognized".
    std::string reason = all.substr(at + label.size());
    reason = reason.substr(0, reason.find('\n'));
    return reason.empty() ? text : text + ": " + reason;
}

}  // namespace

void DcmNetwork::setLocalAETitle(const std::string& title) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    localTitle = title;
}

std::string DcmNetwork::localAETitle() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return localTitle;
}

void DcmNetwork::setDefaultCalledAETitle(const std::string& title) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    defaultCalled = title;
}

std::string DcmNetwork::defaultCalledAETitle() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return defaultCalled;
}

void DcmNetwork::setTimeouts(int connect, int message) {
    // Zero or negative values become 1: setTimeouts(0, -5) stores 1 and 1.
    connectSeconds.store(connect > 0 ? connect : 1);
    messageSeconds.store(message > 0 ? message : 1);
}

int DcmNetwork::connectTimeout() {
    return connectSeconds.load();
}

int DcmNetwork::messageTimeout() {
    return messageSeconds.load();
}

void DcmNetwork::setBeforeConnect(const std::function<void(int port)>& hook) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    beforeConnect = hook;
}

bool DcmNetwork::initializeNetwork(bool acceptor, int port, T_ASC_Network** network,
                                   std::string& error) {
    // Serialises network initialisation across threads for every caller of this function.
    static std::mutex initializing;
    std::lock_guard<std::mutex> lock(initializing);
    const OFCondition status = ASC_initializeNetwork(acceptor ? NET_ACCEPTOR : NET_REQUESTOR, port,
                                                     messageTimeout(), network);
    if (status.bad()) {
        // The network is set to null so that a later close does not try to drop it.
        error = status.text();
        *network = nullptr;
        return false;
    }
    DcmCommandGuard::install(*network);
    return true;
}

void DcmNetwork::disableNagle(T_ASC_Association* association) {
    // DCMTK only switches Nagle off when the process environment asks for it.
    const int socketId = socketOf(association);
    if (socketId < 0) {
        return;
    }
    const int on = 1;
    setsockopt(socketId, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

int DcmNetwork::socketOf(T_ASC_Association* association) {
    if (association == nullptr || association->DULassociation == nullptr) {
        return -1;
    }
    // DCMTK keeps the connection in its private association key.
    auto* key = static_cast<PRIVATE_ASSOCIATIONKEY*>(association->DULassociation);
    // A key without a connection has no socket yet, or no longer has one.
    if (key->connection == nullptr) {
        return -1;
    }
    return static_cast<int>(SocketAccess::socketOf(*key->connection));
}

int DcmNetwork::listeningSocket(T_ASC_Network* network) {
    if (network == nullptr || network->network == nullptr) {
        return -1;
    }
    const auto* key = static_cast<const PRIVATE_NETWORKKEY*>(network->network);
    // Reads the listening socket from DCMTK's private network key.
    return static_cast<int>(key->networkSpecific.TCP.listenSocket);
}

// Order is preference: lossless encodings first, then uncompressed ones, with lossy syntaxes last.
const std::vector<const char*>& DcmNetwork::decodableTransferSyntaxes() {
    // A sender offering its file's lossless compression gets it accepted as it is, since it may
    // not be able to decode it; lossy syntaxes come last so that nobody compresses lossily for us.
    static const std::vector<const char*> syntaxes = {
        UID_JPEGLSLosslessTransferSyntax,
        UID_JPEGProcess14SV1TransferSyntax,
        UID_JPEGProcess14TransferSyntax,
        UID_RLELosslessTransferSyntax,
        UID_JPEG2000LosslessOnlyTransferSyntax,
        UID_LittleEndianExplicitTransferSyntax,
        UID_LittleEndianImplicitTransferSyntax,
        UID_BigEndianExplicitTransferSyntax,
        UID_DeflatedExplicitVRLittleEndianTransferSyntax,
        UID_JPEGLSLossyTransferSyntax,
        UID_JPEGProcess1TransferSyntax,
        UID_JPEGProcess2_4TransferSyntax,
        UID_JPEG2000TransferSyntax,
    };
    return syntaxes;
}

std::string DcmNetwork::callingTitle(const char* title) {
    return title != nullptr && title[0] != '\0' ? std::string(title) : localAETitle();
}

std::string DcmNetwork::calledTitle(const char* title) {
    return title != nullptr && title[0] != '\0' ? std::string(title) : defaultCalledAETitle();
}

// Only spaces are trimmed, at both ends: "  STORE SCP  " becomes "STORE SCP"; an all-space entry
// yields an empty title and true.
bool DcmNetwork::readAETitle(const std::string& typed, std::string& title) {
    const std::size_t first = typed.find_first_not_of(' ');
    const std::string kept = first == std::string::npos
                                 ? std::string()
                                 : typed.substr(first, typed.find_last_not_of(' ') - first + 1);
    // The limit applies after trimming, so padding never makes a title too long.
    if (kept.size() > kMaxAETitleLength) {
        return false;
    }
    for (const char c : kept) {
        const auto code = static_cast<unsigned char>(c);
        // The default repertoire is ISO-IR 6: printable ASCII; DICOM takes the backslash out.
        if (code < 0x20 || code > 0x7E || c == '\\') {
            return false;
        }
    }
    title = kept;
    return true;
}

DcmAssociation::~DcmAssociation() {
    close();
}

bool DcmAssociation::open(const std::string& host, int port, const std::string& callingTitle,
                          const std::string& calledTitle, const std::vector<Context>& contexts,
                          std::string& error) {
    // Any earlier association and network are closed first, so the object can be opened again.
    close();
    if (!DcmNetwork::initializeNetwork(false, 0, &network_, error)) {
        return false;
    }
    T_ASC_Parameters* params = nullptr;
    OFCondition status = ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU);
    if (status.bad()) {
        error = status.text();
        return false;
    }
    ASC_setAPTitles(params, callingTitle.c_str(), calledTitle.c_str(), nullptr);
    const std::string peer = host + ":" + std::to_string(port);
    // DCMTK reads the called address as "host:port".
    ASC_setPresentationAddresses(params, "localhost", peer.c_str());
    // Presentation context IDs go 1, 3, 5 and so on, since DICOM allows only odd IDs.
    T_ASC_PresentationContextID id = 1;
    for (const Context& context : contexts) {
        std::vector<const char*> syntaxes;
        for (const std::string& syntax : context.transferSyntaxes) {
            syntaxes.push_back(syntax.c_str());
        }
        status = ASC_addPresentationContext(params, id, context.abstractSyntax.c_str(),
                                            syntaxes.data(), static_cast<int>(syntaxes.size()),
                                            context.storageProvider ? ASC_SC_ROLE_SCUSCP
                                                                    : ASC_SC_ROLE_DEFAULT);
        if (status.bad()) {
            // These parameters are not yet owned by any association, so they are freed here.
            ASC_destroyAssociationParameters(&params);
            error = status.text();
            return false;
        }
        id = static_cast<T_ASC_PresentationContextID>(id + 2);
    }
    // The connect and socket time-outs are process-wide in DCMTK; every caller sets the same
    // values. DCMTK bounds only the wait for a PDU's first bytes and reads the rest blocking, so
    // without the socket's own time-out a peer stalling inside a PDU, the association's answer
    // included, would hold the caller for DCMTK's default minute.
    dcmConnectionTimeout.set(DcmNetwork::connectTimeout());
    dcmSocketReceiveTimeout.set(DcmNetwork::messageTimeout());
    std::function<void(int port)> hook;
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        hook = beforeConnect;
    }
    if (hook) {
        hook(port);
    }
    // On failure DCMTK may have built an association that owns params: it is destroyed then,
    // otherwise params are freed directly.
    status = ASC_requestAssociation(network_, params, &association_);
    if (status.bad()) {
        error = status == DUL_ASSOCIATIONREJECTED ? rejection(association_) : status.text();
        if (association_ != nullptr) {
            ASC_destroyAssociation(&association_);
            association_ = nullptr;
        } else {
            ASC_destroyAssociationParameters(&params);
        }
        // Drops the network made above, so a failed open leaves nothing allocated.
        close();
        return false;
    }
    DcmNetwork::disableNagle(association_);
    // An association without any accepted context can carry no message, so it counts as failed.
    if (ASC_countAcceptedPresentationContexts(association_->params) == 0) {
        error = "no presentation context accepted";
        close();
        return false;
    }
    return true;
}

unsigned char DcmAssociation::findContext(const std::string& abstractSyntax,
                                          const std::string& transferSyntax) const {
    if (association_ == nullptr) {
        return 0;
    }
    // Without a transfer syntax, any accepted context of the class is enough.
    if (transferSyntax.empty()) {
        return ASC_findAcceptedPresentationContextID(association_, abstractSyntax.c_str());
    }
    // DCMTK's lookup by transfer syntax falls back to any accepted context of the class, which
    // would send data in a syntax the peer never accepted for it: match both exactly here.
    return findAccepted(abstractSyntax, [&transferSyntax](const char* accepted) {
        return transferSyntax == accepted;
    });
}

unsigned char DcmAssociation::findUncompressedContext(const std::string& abstractSyntax) const {
    return findAccepted(abstractSyntax, [](const char* accepted) {
        const DcmXfer syntax(accepted);
        // Encapsulated syntaxes (JPEG, RLE and the like) and deflated streams are excluded,
        // leaving the plain little- and big-endian encodings.
        return !syntax.isEncapsulated() && syntax.getStreamCompression() == ESC_none;
    });
}

unsigned char DcmAssociation::findAccepted(const std::string& abstractSyntax,
                                           const std::function<bool(const char*)>& fits) const {
    if (association_ == nullptr) {
        return 0;
    }
    // Walks every proposed context, accepted or not, and returns the first accepted match in
    // proposal order; 0 means none, since valid IDs are odd.
    const int count = ASC_countPresentationContexts(association_->params);
    for (int i = 0; i < count; ++i) {
        T_ASC_PresentationContext context;
        if (ASC_getPresentationContext(association_->params, i, &context).bad()) {
            continue;
        }
        if (context.resultReason == ASC_P_ACCEPTANCE && abstractSyntax == context.abstractSyntax &&
            fits(context.acceptedTransferSyntax)) {
            return context.presentationContextID;
        }
    }
    return 0;
}

void DcmAssociation::close() {
    if (association_ != nullptr) {
        // shutdown with SHUT_RD makes pending reads end at once, so the abort does not wait on a
        // frozen peer.
        if (broken_) {
            // DCMTK waits for the peer to close after an abort; a peer that froze never does.
            const int socketId = DcmNetwork::socketOf(association_);
            if (socketId >= 0) {
                shutdown(socketId, SHUT_RD);
            }
            ASC_abortAssociation(association_);
        } else if (ASC_releaseAssociation(association_).bad()) {
            ASC_abortAssociation(association_);
        }
        ASC_destroyAssociation(&association_);
        association_ = nullptr;
    }
    if (network_ != nullptr) {
        ASC_dropNetwork(&network_);
        network_ = nullptr;
    }
    // Reset so the next open starts unbroken.
    broken_ = false;
}

}  // namespace dcmSDK
