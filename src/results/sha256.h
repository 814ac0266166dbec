// The SHA-256 digest of a data file's bytes, which ties a result to its input.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::string_view bytes);
  std::string hex();  // ends the digest

private:
  struct Context;
  std::unique_ptr<Context> context_;
};
