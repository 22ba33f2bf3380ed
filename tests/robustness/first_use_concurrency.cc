// First use of default instances, descriptors and reflection from several
// threads at once. It needs a process in which nothing has touched a message
// yet, so it is a program of its own: main starts the threads first. Exits
// non-zero when any thread sees an inconsistent answer.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "concept.pb.h"
#include "meta.pb.h"
#include "run_together.h"
#include "spatial.pb.h"
#include "vector.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

struct MessageType {
  const char* full_name;
  const Message& (*default_instance)();
};

#define QARN_TYPE(name) \
  {"Messages." #name, []() -> const Message& { return Messages::name::default_instance(); }}

const MessageType kTypes[] = {
    QARN_TYPE(File),          QARN_TYPE(DirentNode),     QARN_TYPE(Revision),
    QARN_TYPE(Extrema),       QARN_TYPE(Vector32),       QARN_TYPE(Vector64),
    QARN_TYPE(SparseMatrix),  QARN_TYPE(Rule),           QARN_TYPE(Record64),
    QARN_TYPE(UIndices),      QARN_TYPE(Elements),       QARN_TYPE(Zone),
    QARN_TYPE(GridControl),   QARN_TYPE(MeshControl),    QARN_TYPE(TreeControl),
    QARN_TYPE(Topology),      QARN_TYPE(GraphicsControl), QARN_TYPE(Representation),
    QARN_TYPE(Visual),        QARN_TYPE(Meta),           QARN_TYPE(SliceControl),
    QARN_TYPE(CameraControl), QARN_TYPE(Variables),      QARN_TYPE(Function),
    QARN_TYPE(Command),       QARN_TYPE(Script),         QARN_TYPE(Model),
    QARN_TYPE(Coupling),      QARN_TYPE(System),
};
constexpr int kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);
constexpr int kThreads = 8;

std::atomic<int> inconsistencies{0};

void Expect(bool condition, const char* what, const char* type) {
  if (!condition) {
    ++inconsistencies;
    std::fprintf(stderr, "%s: %s\n", type, what);
  }
}

// Even threads come in through the generated classes, odd ones through the
// descriptor pool by name; each starts at another type so that first uses
// of all four files overlap.
void UseEveryType(int thread) {
  for (int step = 0; step < kTypeCount; ++step) {
    const MessageType& type = kTypes[(thread * 7 + step) % kTypeCount];
    const Message* prototype = nullptr;
    const Descriptor* descriptor = nullptr;
    if (thread % 2 == 0) {
      prototype = &type.default_instance();
      descriptor = prototype->GetDescriptor();
    } else {
      descriptor = DescriptorPool::generated_pool()->FindMessageTypeByName(type.full_name);
      if (descriptor == nullptr) {
        Expect(false, "not found in the generated pool", type.full_name);
        continue;
      }
      prototype = MessageFactory::generated_factory()->GetPrototype(descriptor);
    }
    Expect(descriptor->full_name() == type.full_name, "descriptor has another name", type.full_name);
    Expect(prototype == &type.default_instance(), "factory prototype is not the default instance",
           type.full_name);
    Expect(prototype->GetReflection() != nullptr, "no reflection", type.full_name);

    Message* message = prototype->New();
    const bool parsed = message->ParseFromString(prototype->SerializeAsString());
    Expect(parsed && message->ByteSizeLong() == 0, "empty record does not read back empty",
           type.full_name);
    delete message;
  }
}

}  // namespace

int main() {
  qarn_robustness::RunTogether(kThreads, UseEveryType);
  if (inconsistencies.load() != 0) {
    std::fprintf(stderr, "first use from %d threads: %d inconsistencies\n", kThreads,
                 inconsistencies.load());
    return EXIT_FAILURE;
  }
  std::printf("first use from %d threads of %d types: consistent\n", kThreads, kTypeCount);
  return EXIT_SUCCESS;
}
