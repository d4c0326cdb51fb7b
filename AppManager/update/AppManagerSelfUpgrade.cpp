// The download of a newer program: below the work directory's temporary folder, and
// used only once it is proven to be the maker's and the announced version. Nothing
// here starts it; the shell hands over to it after asking isVerifiedUpgrade.
//
// What proves a download: it came over https; the detached signature at its address
// + ".sig" (kept beside the file) holds for its bytes with the key of the setting
// "UpgradePublicKey"; and the program carries the release's product version. A
// download that fails any of these is deleted (a wrong version only stays, never
// executable, until the next attempt replaces it). The running program and an
// earlier checked download are never touched by a failed attempt.
#include "AppManager.h"

#include "AppContext.h"
#include "FilePlatform.h"
#include "Log.h"
#include "MPTool.h"
#include "UHttpClient.h"
#include "USignature.h"
#include "UZipFile.h"
#include "Util.h"

#include <string>

namespace {

const char kKeySetting[] = "UpgradePublicKey";
const char kSignatureSuffix[] = ".sig";

bool isFile(const UString& path)
{
    return Util::getPathType(path) == Util::PATH_FILE;
}

bool isHttps(const UString& address)
{
    return address.str().size() > 8 && UString(address.str().substr(0, 8)).toLower() == "https://";
}

// The body of the address as the file; a failed download leaves no file.
bool downloadTo(const UString& address, const UString& path)
{
    uptr<UHttpClient> client = UHttpClient::create();
    return client->setUrl(address) && client->download(path, nullptr) == 0;
}

void deleteWithSignature(const UString& path)
{
    Util::deletePath(path);
    Util::deletePath(path + kSignatureSuffix);
}

// Whether the file's signature, kept beside it, holds for it with the key; its
// SHA-256 to `digest` when it does.
bool hasValidSignature(const UString& path, const UString& key, UString* digest)
{
    std::string signature;
    if (!isFile(path) || FilePlatform::readWhole((path + kSignatureSuffix).str(), signature) != FilePlatform::ReadResult::Read)
        return false;
    return USignature::verifyFile(path, signature, key, digest);
}

// The archive's entries, afresh, as the bundle folder's only content.
bool unpackBundle(const UString& archive, const UString& folder)
{
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    if (!zip->openFile(archive))
        return false;
    Util::removeDirectory(folder);
    const bool unpacked = zip->extractAll(folder);
    zip->close();
    return unpacked;
}

} // namespace

bool AppManager::upgradeClient(bool recheck, const UString& downloadUrl, UString& newBundle, UString& newExe)
{
    std::shared_ptr<ClientRelease> release;
    {
        std::lock_guard lock(releaseMutex);
        release = latestRelease;
    }
    UString version = release ? release->version : UString();
    UString address = downloadUrl;
    if (recheck || !release) {
        UString latestVersion, latestAddress;
        if (!checkClientUpdate(latestVersion, latestAddress)) {
            ULOG_INFO("Orvex is already the latest version");
            return false;
        }
        if (latestAddress != downloadUrl) {
            ULOG_INFO("Orvex location is changed after the last version check,old: %s, now %s",
                      Util::addressForLog(downloadUrl).c_str(), Util::addressForLog(latestAddress).c_str());
            address = latestAddress;
        }
        // The version the check found, not the one known before it.
        version = latestVersion;
    }
    const UString logAddress = Util::addressForLog(address);
    // The version names a folder that is deleted with its tree.
    if (!ClientRelease::isPlainVersion(version)) {
        ULOG_ERROR("Orvex is not upgraded to the version \"%s\": it is no plain version", version.c_str());
        return false;
    }
    if (!isHttps(address)) {
        ULOG_ERROR("Orvex is not upgraded from  location %s: only an https address is trusted", logAddress.c_str());
        return false;
    }
    const UString key = AppContext::getInstance(true)->getSetting(UString(kKeySetting)).toString().trim();
    if (key.isEmpty()) {
        ULOG_ERROR("Orvex is not upgraded: the setting %s holds no key to check the download with", kKeySetting);
        return false;
    }

    const UString temp = AppContext::getInstance(true)->getTempPath();
    Util::createDirectory(temp);
    const UString bundleFolder = temp + "/Orvex_" + version;
    const UString bundleProgram = bundleFolder + "/orvex";
    // Not the bundle folder's own path, as a program without an extension would be.
    const UString programFile = bundleFolder + ".bin";
    const bool bundle = address.endsWith(".zip");
    UString archive;
    if (bundle) {
        const UString name = Util::getFileName(address);
        if (!Util::isPlainFileName(name)) {
            ULOG_ERROR("Orvex is not upgraded from  location %s: the archive has no plain file name", logAddress.c_str());
            return false;
        }
        archive = getTempDownloadsPath() + "/" + name;
    }
    newBundle = bundleFolder;

    // What a finished check leaves: the program executable, its digest kept for the
    // hand-over.
    const auto accept = [&](const UString& program, const UString& digest) {
        if (program == programFile)
            FilePlatform::setMode(program.str(), 0755);
        {
            std::lock_guard lock(releaseMutex);
            verifiedUpgrades[program] = digest;
        }
        newBundle = program;
        newExe = program;
    };

    // An earlier download counts only when it passes the same check again; a bundle
    // is unpacked afresh from its archive, as files below the folder may have changed.
    UString digest;
    if (isFile(bundleProgram)) {
        if (bundle && hasValidSignature(archive, key, nullptr) && unpackBundle(archive, bundleFolder)
            && MPTool::instance()->getFileProductVersion(bundleProgram) == version) {
            const UString programDigest = USignature::fileSha256(bundleProgram);
            if (!programDigest.isEmpty()) {
                accept(bundleProgram, programDigest);
                return true;
            }
        }
        Util::removeDirectory(bundleFolder);
    } else if (isFile(programFile)) {
        if (hasValidSignature(programFile, key, &digest)
            && MPTool::instance()->getFileProductVersion(programFile) == version) {
            accept(programFile, digest);
            return true;
        }
        deleteWithSignature(programFile);
    }

    const UString target = bundle ? archive : programFile;
    if (!downloadTo(address, target)) {
        ULOG_INFO("Fail to download orvex from  location %s ", logAddress.c_str());
        return false;
    }
    if (!downloadTo(address + kSignatureSuffix, target + kSignatureSuffix)) {
        ULOG_ERROR("Orvex is not upgraded from  location %s: its signature could not be downloaded",
                   logAddress.c_str());
        deleteWithSignature(target);
        return false;
    }
    if (!hasValidSignature(target, key, bundle ? nullptr : &digest)) {
        ULOG_ERROR("Orvex is not upgraded from  location %s: its signature does not hold for the download",
                   logAddress.c_str());
        deleteWithSignature(target);
        return false;
    }
    UString program = programFile;
    if (bundle) {
        program = bundleProgram;
        if (!unpackBundle(archive, bundleFolder)) {
            Util::removeDirectory(bundleFolder);
            ULOG_INFO("Fail to download orvex from  location %s ", logAddress.c_str());
            return false;
        }
    }
    newBundle = program;
    newExe = program;

    const UString found = MPTool::instance()->getFileProductVersion(program);
    if (found != version) {
        ULOG_ERROR("Download orvex from  location %s, but version is not correct, need version: %s, real version: %s",
                   logAddress.c_str(), version.c_str(), found.c_str());
        return false;
    }
    if (bundle)
        digest = USignature::fileSha256(program);
    if (digest.isEmpty()) {
        ULOG_INFO("Fail to download orvex from  location %s ", logAddress.c_str());
        return false;
    }
    accept(program, digest);
    ULOG_INFO("Download orvex from  location %s successfully", logAddress.c_str());
    addAppUsageRecord(2, UString(), 0, 0);
    return true;
}

bool AppManager::isVerifiedUpgrade(const UString& path)
{
    UString expected;
    {
        std::lock_guard lock(releaseMutex);
        const auto found = verifiedUpgrades.find(path);
        if (found == verifiedUpgrades.end())
            return false;
        expected = found->second;
    }
    return !expected.isEmpty() && USignature::fileSha256(path) == expected;
}
