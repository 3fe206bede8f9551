.pragma library

// Opens the form of a library: a new one of `libraryType` when libraryId is absent.
function openLibraryEdit(window, libraryType, libraryId) {
    if (!window || typeof window.navigate !== "function")
        return false
    const args = { libraryType: libraryType }
    if (libraryId !== undefined && libraryId !== null && libraryId > 0)
        args.libraryId = libraryId
    return window.navigate("/libraryEdit", args)
}
