// The body of an attachment upload: a metadata part and a file part, as multipart/form-data.
#pragma once

#include <string>

// The bytes of the two parts "file_metadata_01" (the Attachable JSON) and "file_content_01" (the file) for
// `boundary`. Each part's content is followed by one line break, which belongs to the next delimiter, so the
// service stores exactly the given bytes. In the part header the file name has '"', CR and LF written as
// %22, %0D and %0A, so that no name can end the header early.
std::string MultipartBody(const std::string& boundary, const std::string& metadata,
                          const std::string& fileName, const std::string& mediaType,
                          const std::string& fileBytes);
