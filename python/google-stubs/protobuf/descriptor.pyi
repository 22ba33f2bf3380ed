from typing import Any, Mapping, Sequence

class DescriptorBase:
    has_options: bool
    def GetOptions(self) -> Any: ...

class FileDescriptor(DescriptorBase):
    name: str
    package: str
    syntax: str
    serialized_pb: bytes
    dependencies: Sequence[FileDescriptor]
    message_types_by_name: Mapping[str, Descriptor]
    enum_types_by_name: Mapping[str, EnumDescriptor]

class Descriptor(DescriptorBase):
    name: str
    full_name: str
    file: FileDescriptor
    containing_type: Descriptor | None
    fields: Sequence[FieldDescriptor]
    fields_by_name: Mapping[str, FieldDescriptor]
    fields_by_number: Mapping[int, FieldDescriptor]
    nested_types: Sequence[Descriptor]
    nested_types_by_name: Mapping[str, Descriptor]
    enum_types: Sequence[EnumDescriptor]
    enum_types_by_name: Mapping[str, EnumDescriptor]
    oneofs: Sequence[OneofDescriptor]
    oneofs_by_name: Mapping[str, OneofDescriptor]

class FieldDescriptor(DescriptorBase):
    TYPE_DOUBLE: int
    TYPE_FLOAT: int
    TYPE_INT64: int
    TYPE_UINT64: int
    TYPE_INT32: int
    TYPE_FIXED64: int
    TYPE_FIXED32: int
    TYPE_BOOL: int
    TYPE_STRING: int
    TYPE_GROUP: int
    TYPE_MESSAGE: int
    TYPE_BYTES: int
    TYPE_UINT32: int
    TYPE_ENUM: int
    TYPE_SFIXED32: int
    TYPE_SFIXED64: int
    TYPE_SINT32: int
    TYPE_SINT64: int
    CPPTYPE_INT32: int
    CPPTYPE_INT64: int
    CPPTYPE_UINT32: int
    CPPTYPE_UINT64: int
    CPPTYPE_DOUBLE: int
    CPPTYPE_FLOAT: int
    CPPTYPE_BOOL: int
    CPPTYPE_ENUM: int
    CPPTYPE_STRING: int
    CPPTYPE_MESSAGE: int
    LABEL_OPTIONAL: int
    LABEL_REQUIRED: int
    LABEL_REPEATED: int
    name: str
    full_name: str
    number: int
    type: int
    cpp_type: int
    label: int
    has_default_value: bool
    default_value: Any
    json_name: str
    containing_type: Descriptor
    message_type: Descriptor | None
    enum_type: EnumDescriptor | None
    containing_oneof: OneofDescriptor | None
    file: FileDescriptor

class OneofDescriptor(DescriptorBase):
    name: str
    full_name: str
    index: int
    containing_type: Descriptor
    fields: Sequence[FieldDescriptor]

class EnumValueDescriptor(DescriptorBase):
    name: str
    number: int
    index: int
    type: EnumDescriptor

class EnumDescriptor(DescriptorBase):
    name: str
    full_name: str
    file: FileDescriptor
    values: Sequence[EnumValueDescriptor]
    values_by_name: Mapping[str, EnumValueDescriptor]
    values_by_number: Mapping[int, EnumValueDescriptor]
