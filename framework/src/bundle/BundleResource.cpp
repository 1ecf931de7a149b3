#include "cppmicroservices/BundleResource.h"
#include "cppmicroservices/BundleResourceStream.h"

#include "bundle/bundle_resource_data.h"

#include <utility>

namespace cppmicroservices {

BundleResource::BundleResource() = default;

BundleResource::BundleResource(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

bool BundleResource::IsValid() const {
  return data_ != nullptr;
}

BundleResource::operator bool() const {
  return IsValid();
}

bool BundleResource::operator==(const BundleResource& resource) const {
  return GetResourcePath() == resource.GetResourcePath() && IsValid() == resource.IsValid();
}

bool BundleResource::operator!=(const BundleResource& resource) const {
  return !(*this == resource);
}

std::string BundleResource::GetName() const {
  if (!data_) {
    return {};
  }
  const auto slash = data_->path.rfind('/');
  return slash == std::string::npos ? data_->path : data_->path.substr(slash + 1);
}

std::string BundleResource::GetResourcePath() const {
  return data_ ? "/" + data_->path : std::string();
}

bool BundleResource::IsFile() const {
  return IsValid();
}

int BundleResource::GetSize() const {
  return data_ ? static_cast<int>(data_->bytes.size()) : 0;
}

BundleResourceStream::BundleResourceStream(const BundleResource& resource, std::ios_base::openmode mode)
    : std::istream(&buffer) {
  buffer.str(resource.data_ ? resource.data_->bytes : std::string());
  buffer.pubseekpos(0, mode | std::ios_base::in);
}

} // namespace cppmicroservices
