/*
 * Runs FatalChecksGenerator as a protoc plugin; PluginMain handles the exchange with protoc.
 */
#include <google/protobuf/compiler/plugin.h>

#include "fatal_checks_generator.h"

int main(int argc, char* argv[]) {
  qarn::codegen::FatalChecksGenerator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
