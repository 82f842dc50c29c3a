# Files, folders and the temporary folder.
set(KERNEL_FILE_SOURCES FileApi.cpp TempPath.cpp FolderRoot.cpp)
