#!/usr/bin/python3
"""Generates the native C++ bindings of a ROS interface package.

Run with Debian's interpreter (/usr/bin/python3), which has rosidl_parser and empy. The
arguments file is JSON:
  package_name          the package
  output_dir            root of the generated tree; files go to <root>/<package>/...
  idl_tuples            "<base>:<kind>/<Name>.idl" of every interface of the package
  package_dependencies  packages whose types the package nests (their RegisterAll runs first)
  samples               also write the test samples (<package>/native/samples.{h,cc})

Per interface file it writes <package>/native/<kind>/<name>.{h,cc} (records, type supports,
sequence converters) and <package>/<kind>/detail/<name>__rosidl_typesupport_c.cc (the C handle
getters); per package <package>/native/register.{h,cc}.
"""

import argparse
import json
import os
import pathlib
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from rosidl_parser.definition import IdlLocator  # noqa: E402
from rosidl_parser.parser import parse_idl_file  # noqa: E402
from rosidl_pycommon import expand_template  # noqa: E402

from model import GeneratorError, InterfaceFile, c_header  # noqa: E402

TEMPLATES = pathlib.Path(__file__).resolve().parent / 'templates'


def render(template, data, root, relative):
    path = os.path.join(root, relative)
    expand_template(template, data, path, template_basepath=TEMPLATES)
    # Unchanged outputs keep their content but must look newer than their inputs.
    os.utime(path)


def main(argv=sys.argv[1:]):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--generator-arguments-file', required=True)
    args = parser.parse_args(argv)
    with open(args.generator_arguments_file, encoding='utf-8') as h:
        config = json.load(h)

    package = config['package_name']
    root = config['output_dir']
    dependencies = config.get('package_dependencies', [])

    files = []
    for idl_tuple in config['idl_tuples']:
        base, relative = idl_tuple.rsplit(':', 1)
        locator = IdlLocator(base, relative)
        try:
            content = parse_idl_file(locator).content
            files.append(InterfaceFile(package, pathlib.Path(relative), content))
        except GeneratorError as e:
            print('%s: %s' % (locator.get_absolute_path(), e), file=sys.stderr)
            return 1

    for f in files:
        render('interface.h.em', {'f': f}, root, f.header)
        render('interface.cc.em', {'f': f}, root, f.header[:-2] + '.cc')
        render('typesupport_c.cc.em', {'f': f}, root, f.c_prefix + '__rosidl_typesupport_c.cc')

    data = {'package': package, 'files': files, 'dependencies': dependencies}
    render('register.h.em', data, root, '%s/native/register.h' % package)
    render('register.cc.em', data, root, '%s/native/register.cc' % package)

    if config.get('samples'):
        headers = set()
        for f in files:
            headers.add(f.c_prefix + '__functions.h')
            for r in f.records:
                for nt in r.nested_types():
                    headers.add(c_header(nt, '__functions.h'))
        data = dict(data, c_function_headers=sorted(headers))
        render('samples.h.em', data, root, '%s/native/samples.h' % package)
        render('samples.cc.em', data, root, '%s/native/samples.cc' % package)
    return 0


if __name__ == '__main__':
    sys.exit(main())
