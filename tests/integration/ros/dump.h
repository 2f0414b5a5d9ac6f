#pragma once

// A plain-text rendering of an EveryField message, built the same way from our C struct (the test)
// and from idlc's struct (the peer), so that the two sides can compare what each of them saw without
// trusting either encoder. Strings end at their first NUL: idlc's C strings cannot hold more.

#include <cstdint>
#include <cstdio>
#include <string>

namespace dump {

class Builder {
 public:
  void Field(const char* name) {
    if (!out_.empty()) out_ += '\n';
    out_ += name;
    out_ += '=';
    first_ = true;
  }
  void Sep() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  void Int(long long v) {
    Sep();
    out_ += std::to_string(v);
  }
  void UInt(unsigned long long v) {
    Sep();
    out_ += std::to_string(v);
  }
  void Real(double v) {
    Sep();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    out_ += buf;
  }
  void Text(const char* s, std::size_t n) {
    Sep();
    out_ += '"';
    for (std::size_t i = 0; i < n && s != nullptr && s[i] != '\0'; ++i) out_ += s[i];
    out_ += '"';
  }
  void Open() {
    Sep();
    out_ += '(';
    first_ = true;
  }
  void Close() {
    out_ += ')';
    first_ = false;
  }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
  bool first_ = true;
};

// Point, Quaternion and Pose of either side, by member names.
template <typename Point>
void PointOf(Builder& b, const Point& p) {
  b.Open();
  b.Real(p.x), b.Real(p.y), b.Real(p.z);
  b.Close();
}
template <typename Pose>
void PoseOf(Builder& b, const Pose& p) {
  b.Open();
  PointOf(b, p.position);
  b.Open();
  b.Real(p.orientation.x), b.Real(p.orientation.y), b.Real(p.orientation.z), b.Real(p.orientation.w);
  b.Close();
  b.Close();
}

}  // namespace dump
