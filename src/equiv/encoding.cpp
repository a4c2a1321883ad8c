#include "equiv/encoding.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include "tables/tables.hpp"

namespace mivo {

namespace {

bool is_variable(const Node* n, std::int32_t distance, std::int32_t position) {
  return n->kind == BV && n->left == distance && n->right == position;
}

bool is_lambda(const Node* n, std::int32_t variables) {
  return n->kind == LMB && n->left == variables;
}

constexpr std::int64_t kNoNumeral = -1;

// n for lmb: f x . f (f ... (f x)) with n applications; kNoNumeral for anything else. With
// eta, lmb: f . f is 1.
std::int64_t numeral(const Node* n, bool eta) {
  if (eta && is_lambda(n, 1) && is_variable(node_right(n), 0, 0)) return 1;
  if (!is_lambda(n, 2)) return kNoNumeral;
  std::int64_t count = 0;
  const Node* body = node_right(n);
  for (; body->kind == APP && is_variable(node_left(body), 0, 0); body = node_right(body)) ++count;
  return is_variable(body, 0, 1) ? count : kNoNumeral;
}

bool is_church_true(const Node* n) { return is_lambda(n, 2) && is_variable(node_right(n), 0, 0); }

// For lmb: f . f a b, sets a and b.
bool church_pair(const Node* n, const Node** a, const Node** b) {
  if (!is_lambda(n, 1)) return false;
  const Node* body = node_right(n);
  if (body->kind != APP || node_left(body)->kind != APP) return false;
  if (!is_variable(node_left(node_left(body)), 0, 0)) return false;
  *a = node_right(node_left(body));
  *b = node_right(body);
  return true;
}

// The elements of a prelude list (cons h t ... nil), or false.
bool prelude_list(const Node* n, std::vector<const Node*>* elements) {
  for (;;) {
    if (n->kind == CON && n->left == kConstrNil) return true;
    if (n->kind != APP || node_left(n)->kind != APP) return false;
    const Node* head = node_left(node_left(n));
    if (head->kind != CON || head->left != kConstrCons) return false;
    elements->push_back(node_right(node_left(n)));
    n = node_right(n);
  }
}

// The elements of a chain of at least two Church pairs ending in false, or false.
bool church_list(const Node* n, bool eta, std::vector<const Node*>* elements) {
  const Node* a = nullptr;
  const Node* b = nullptr;
  for (; church_pair(n, &a, &b); n = b) elements->push_back(a);
  return elements->size() >= 2 && numeral(n, eta) == 0;
}

std::string number_text(const Node* n) {
  if (num_is_integer(n)) return std::to_string(n->left);
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", node_real(n));
  std::string s = text;
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// Builds the words with an explicit stack of what is left to say.
class Recognizer {
 public:
  explicit Recognizer(bool eta) : eta_(eta) {}

  std::string run(const Node* root) {
    tasks_.push_back(Task{root, nullptr, true});
    while (!tasks_.empty()) {
      Task t = tasks_.back();
      tasks_.pop_back();
      if (t.node == nullptr) {
        out_ += t.text;
      } else if (!value(t.node, t.top)) {
        return "";
      }
    }
    return church_ ? out_ : "";
  }

 private:
  struct Task {
    const Node* node;  // null: say text
    const char* text;
    bool top;  // the whole value, said in full words
  };

  void say(const char* text) { tasks_.push_back(Task{nullptr, text, false}); }

  // Pushes the elements, in order, between open and close.
  void sequence(const char* open, const std::vector<const Node*>& elements, const char* close) {
    say(close);
    for (std::size_t k = elements.size(); k-- > 0;) {
      tasks_.push_back(Task{elements[k], nullptr, false});
      if (k > 0) say(", ");
    }
    say(open);
  }

  bool value(const Node* n, bool top) {
    switch (n->kind) {
      case NUM: out_ += number_text(n); return true;
      case STR:
        out_ += '"';
        out_ += node_string(n);
        out_ += '"';
        return true;
      case CON:
        if (n->left == kConstrTrue) out_ += "true";
        if (n->left == kConstrFalse) out_ += "false";
        if (n->left == kConstrNil) out_ += top ? "list []" : "[]";
        return n->left == kConstrTrue || n->left == kConstrFalse || n->left == kConstrNil;
      case APP: {
        std::vector<const Node*> elements;
        if (!prelude_list(n, &elements)) return false;
        sequence(top ? "list [" : "[", elements, "]");
        return true;
      }
      case LMB: return church_value(n, top);
      default: return false;
    }
  }

  bool church_value(const Node* n, bool top) {
    church_ = true;
    std::int64_t number = numeral(n, eta_);
    if (number == 0) {
      out_ += top ? "Church numeral 0, Church boolean false" : "0/false";
      return true;
    }
    if (number > 0) {
      out_ += (top ? "Church numeral " : "") + std::to_string(number);
      return true;
    }
    if (is_church_true(n)) {
      out_ += top ? "Church boolean true" : "true";
      return true;
    }
    std::vector<const Node*> elements;
    if (church_list(n, eta_, &elements)) {
      if (top) {
        sequence("list [", elements, "] of Church pairs");
      } else {
        sequence("[", elements, "]");
      }
      return true;
    }
    const Node* a = nullptr;
    const Node* b = nullptr;
    if (!church_pair(n, &a, &b)) return false;
    sequence(top ? "Church pair (" : "(", {a, b}, ")");
    return true;
  }

  bool eta_;
  bool church_ = false;  // some part is a Church encoding
  std::vector<Task> tasks_;
  std::string out_;
};

}  // namespace

std::string encoding_text(const Node* root, bool eta) { return Recognizer(eta).run(root); }

}  // namespace mivo
