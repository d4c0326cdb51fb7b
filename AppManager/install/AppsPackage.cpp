// Reading an apps package: its manifest and the folder it is unpacked into.
#include "AppsPackage.h"

#include "App.h"
#include "AppContext.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "UZipFile.h"
#include "Util.h"

#include <memory>

namespace {

UString manifestText(const UString& packagePath)
{
    if (Util::getPathType(packagePath) == Util::PATH_DIRECTORY)
        return Util::readFile(packagePath + "/MANIFEST.xml");
    std::unique_ptr<UZipFile> archive = UZipFile::create();
    if (!archive || !archive->openFile(packagePath))
        return UString();
    std::unique_ptr<char[]> bytes;
    const int size = archive->readEntryByName(UString("MANIFEST.xml"), bytes);
    return size > 0 ? UString::fromBytes(bytes.get(), static_cast<size_t>(size), "UTF-8") : UString();
}

UString childText(UXmlNode* node, const char* name)
{
    return node->getChildText(UString(name), UValue()).toString().trim();
}

} // namespace

void readPackageManifest(const UString& packagePath, std::vector<ManifestAppInfo>& apps)
{
    const UString text = manifestText(packagePath);
    if (text.isEmpty())
        return;
    uptr<UXmlDocument> document = UXmlDocument::create();
    if (!document->parse(text))
        return;
    UXmlNode* root = document->getRoot(false);
    uptr<std::vector<UXmlNode*>> entries = root ? root->getChildren(UString("app")) : nullptr;
    if (!entries)
        return;
    for (UXmlNode* entry : *entries) {
        ManifestAppInfo info;
        info.id = childText(entry, "id");
        if (info.id.isEmpty())
            continue;
        info.name = childText(entry, "name");
        if (info.name.isEmpty())
            info.name = info.id;
        info.version = childText(entry, "version");
        info.logo = childText(entry, "logo");
        info.platform = childText(entry, "platform");
        info.desc = childText(entry, "desc");
        info.category = childText(entry, "category");
        apps.push_back(std::move(info));
    }
}

UString getImportFolder(const UString& packagePath)
{
    if (Util::getPathType(packagePath) == Util::PATH_DIRECTORY)
        return packagePath;
    const UString name = Util::getFileName(packagePath, false);
    // The folder is emptied before a package is unpacked into it: a name such as ".."
    // would make that the import folder itself or the temp folder above it.
    if (name.isEmpty() || !App::isSafeFolderName(name))
        return UString();
    return AppContext::getInstance(true)->getTempPath() + "/import/" + name;
}
