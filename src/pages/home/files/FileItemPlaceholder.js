.pragma library

// The picture shown while an entry has no thumbnail, by its kind.
function assetOf(kind) {
    if (kind === "Folder")
        return "assets/images/ic_folder.png"
    if (kind === "NFO")
        return "assets/images/ic_posterwall.png"
    return "assets/images/ic_video_file.png"
}
