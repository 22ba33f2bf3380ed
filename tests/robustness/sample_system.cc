/*
 * Builds a System whose content depends on the seed alone, so equal seeds give equal records. The
 * helpers write through pointers to sub-messages that the System owns, and the finished record is
 * returned by value. Nothing is shared between calls, so several threads can build at once.
 */
#include "sample_system.h"

#include <string>

namespace qarn_robustness {

namespace {

void FillVector(Messages::Vector64* vector, int seed, int count) {
  vector->set_name("field_" + std::to_string(seed));
  vector->set_components(3);
  vector->set_units("m/s");
  vector->mutable_revision()->set_major_rev(static_cast<unsigned>(seed));
  for (int i = 0; i < count; ++i) {
    // Quarter steps are exact in binary: seed 2 gives 2, 2.25, 2.5.
    vector->add_values(seed + i * 0.25);
    vector->add_size_hint(static_cast<unsigned>(i));
  }
}

// Each level adds two children until depth reaches 0, so depth 2 makes 1 + 2 + 4 = 7 commands. The
// size doubles with every further level.
void FillCommand(Messages::Command* command, int seed, int depth) {
  command->mutable_function()->set_name("step_" + std::to_string(seed));
  command->mutable_function()->add_inputs("mesh");
  command->mutable_function()->set_cpu_capable(true);
  command->set_exec_count(static_cast<unsigned>(seed));
  command->set_id(-seed);
  command->set_progress(0.5f);
  command->set_msg("ünïcode ok");
  FillVector(command->mutable_data()->add_data(), seed, 16);
  if (depth > 0) {
    // Seeds overlap between branches: from 10, the children get 11 and 12, and both of those have
    // a descendant with 13.
    FillCommand(command->add_before(), seed + 1, depth - 1);
    FillCommand(command->add_after(), seed + 2, depth - 1);
  }
}

}  // namespace

Messages::System BuildSampleSystem(int seed) {
  Messages::System system;
  Messages::Meta* meta = system.mutable_meta();
  meta->set_name("system_" + std::to_string(seed));
  meta->set_uid(seed);
  meta->mutable_revision()->set_minor_rev(7);
  meta->mutable_bounds()->set_dims(3);
  for (int i = 0; i < 3; ++i) {
    // For i = 0 this is -0.0, while max gets +0.0; the lists run to -2 and 2.
    meta->mutable_bounds()->add_min(-1.0 * i);
    meta->mutable_bounds()->add_max(1.0 * i);
    meta->add_groups(-i);
  }
  Messages::Visual* visual = meta->add_media();
  visual->mutable_region()->set_name("wall");
  visual->mutable_control()->add_color(0.25f);
  visual->add_triangles(static_cast<unsigned>(seed));

  Messages::Script* script = system.add_script();
  script->set_name("transient");
  script->set_source_code("solve();");
  script->mutable_variables()->add_double_names("dt");
  script->mutable_variables()->add_double_values(1e-3);
  for (int i = 0; i < 4; ++i) {
    // Four trees of depth 2 make 28 commands.
    FillCommand(script->add_sequence(), seed + i, 2);
  }
  script->mutable_after()->set_name("cleanup");

  Messages::Model* model = system.add_models();
  model->set_name("fluid");
  model->add_dofs("velocity");
  model->add_sub_models()->add_sub_models()->set_name("turbulence");
  model->add_rules()->set_value(0.125);
  model->mutable_markov_matrix()->add_values(1.0);

  Messages::Coupling* coupling = system.add_couplings();
  coupling->set_name("wall_heat_flux");
  coupling->mutable_source_region()->add_elements(static_cast<unsigned>(seed));
  coupling->mutable_representation()->add_range(2.0f);
  coupling->set_enabled(true);

  Messages::File* file = system.add_embedded_files();
  file->set_name("mesh.bin");
  // The explicit length is needed: the first byte is NUL, and without it the string would come out
  // empty.
  file->set_payload(std::string("\x00\xff\x80", 3));
  system.add_notes("note " + std::to_string(seed));
  // The concurrency test reads data(0) of this record, so at least one entry must remain.
  FillVector(system.mutable_physical_constants()->add_data(), seed, 64);
  FillCommand(system.add_conditions(), seed, 1);
  return system;
}

}  // namespace qarn_robustness
