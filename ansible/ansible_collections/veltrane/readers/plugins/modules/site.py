#!/usr/bin/python
# -*- coding: utf-8 -*-

# Copyright (c) 2026 The Veltrane developers
# MIT License (see LICENSE in the collection)

# The module is a face over veltrane-cli's JSON: it learns every outcome from
# the fields and exit statuses the tool documents, never from its Chinese
# text, which it only passes on to people.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: site
short_description: Keep every reader of a site at the settings of its site document
version_added: "1.0.0"
description:
  - Brings every long-range card reader of one site to the settings its site
    document gives, by running C(veltrane-cli apply --json) on the managed host,
    the PC that reaches the site's readers through its serial ports and serial
    device servers.
  - Each reader is read; only a reader that holds something else is written,
    and it is read back afterwards. A reader that reads back something else
    than was written fails the task.
  - In check mode the module runs C(veltrane-cli apply --check --json) instead,
    which reads every reader and writes nothing.
  - The whole document is checked by C(veltrane-cli) before any reader is
    touched; a document with mistakes fails the task with every mistake and
    its place, and nothing is sent to any reader.
options:
  site:
    description:
      - The site document inline, as C(veltrane-cli apply) takes it, as a
        mapping or as its JSON text.
      - Its C(readers) is a list of readers, each with C(port) (C(COM5), C(5),
        C(tcp://HOST:PORT) or C(rfc2217://HOST:PORT)), an optional C(name) and
        optional C(settings); its optional C(defaults) hold for every reader,
        and a reader's own C(settings) win field by field.
      - Settings are named as C(veltrane-cli read --json) names them
        (C(password), C(work_mode), C(trigger), C(channels), C(repeat_block),
        C(card_sync), C(sensitivity), C(enhance), C(wiegand), C(remote),
        C(delay)); fields named nowhere keep what the reader holds.
      - It is written to a temporary file on the managed host, readable by its
        owner only, which is removed afterwards; the tool's messages name it
        C(site.json).
      - Exactly one of I(site) and I(src) is required.
    type: raw
  src:
    description:
      - The path of a site file on the managed host, as C(veltrane-cli apply)
        takes it.
      - Exactly one of I(site) and I(src) is required.
    type: path
  cli:
    description:
      - The path of C(veltrane-cli) on the managed host.
      - When not given, C(veltrane-cli) is looked for on the managed host's
        C(PATH).
    type: path
attributes:
  check_mode:
    support: full
    description: Reads every reader and writes nothing; a reader that does not
      hold what the document says reports changed.
  diff_mode:
    support: full
    description: For every reader that changes (or would change), the fields
      that differ, before and after.
  platform:
    platforms: posix
    description: The managed host is the Linux PC of the site, with
      C(veltrane-cli) installed.
notes:
  - All readers of the site are handled at once, each on its own thread of
    C(veltrane-cli); a reader that does not answer costs its own two seconds
    and does not hold up the others.
  - The messages are C(veltrane-cli)'s own, in Simplified Chinese.
  - A site whose readers are all in order reports C(changed=false), so a play
    run on a schedule shows only the sites whose readers drifted.
requirements:
  - C(veltrane-cli) on the managed host
author:
  - The Veltrane developers (@veltrane)
'''

EXAMPLES = r'''
- name: Keep the readers of the site at their settings
  veltrane.readers.site:
    site:
      defaults:
        password: 4321
        wiegand: 34
        sensitivity: medium
      readers:
        - port: tcp://10.0.0.5:4001
          name: 北门
        - port: rfc2217://10.0.0.6:4001
          name: 车库道闸
          settings:
            trigger: auto
            channels: [1, 3]
            delay: 3

- name: Apply a site file kept on the site's PC
  veltrane.readers.site:
    src: /etc/veltrane/site.json

- name: Use a veltrane-cli that is not on PATH
  veltrane.readers.site:
    src: /etc/veltrane/site.json
    cli: /opt/veltrane/bin/veltrane-cli

- name: Build the document from group and host variables
  veltrane.readers.site:
    site:
      defaults: "{{ veltrane_defaults | combine(veltrane_site_defaults | default({})) }}"
      readers: "{{ veltrane_readers }}"
'''

RETURN = r'''
readers:
  description:
    - The per-reader results of C(veltrane-cli apply --json), in the
      document's order, as the tool gives them.
  returned: when the tool got as far as the readers
  type: list
  elements: dict
  contains:
    port:
      description: The reader's port as the document names it.
      type: str
      sample: tcp://10.0.0.5:4001
    name:
      description: The reader's name, when the document gives one.
      type: str
      sample: 北门
    result:
      description: C(unchanged), C(changed), C(would-change) (check mode) or
        C(failed).
      type: str
      sample: changed
    exit_status:
      description: The reader's own exit status (see C(veltrane-cli --help)).
      type: int
      sample: 0
    message:
      description: What happened, in the tool's words (Simplified Chinese).
      type: str
      sample: 已更改
    changes:
      description:
        - The fields that differ, each with C(field), C(before) and C(after).
        - For a reader that failed its read-back, what was written and what
          was read back.
      type: list
      elements: dict
      sample: [{"field": "password", "before": 57203, "after": 4321}]
  sample:
    - port: tcp://10.0.0.5:4001
      name: 北门
      result: changed
      exit_status: 0
      message: 已更改
      changes:
        - {"field": "wiegand", "before": 26, "after": 34}
summary:
  description: How many readers ended with each result, and in all.
  returned: when the tool got as far as the readers
  type: dict
  sample: {"total": 2, "unchanged": 1, "changed": 1, "would-change": 0, "failed": 0}
msg:
  description: The tool's summary of the run, or the first failure with the
    reader it concerns, or every mistake of a refused document.
  returned: always
  type: str
  sample: 共 2 台读卡器：无需更改 1，已更改 1
exit_status:
  description: The exit status of C(veltrane-cli) (7 in check mode when some
    reader would change; see C(veltrane-cli --help)).
  returned: when the tool ran
  type: int
  sample: 0
'''

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes
from ansible.module_utils.six import string_types

# The statuses veltrane-cli documents for apply.
EXIT_OK = 0
EXIT_CHANGES_NEEDED = 7  # --check: some reader would change; nothing written

CHANGING_RESULTS = ('changed', 'would-change')


def find_cli(module):
    given = module.params['cli']
    if given and os.sep not in given:
        # A bare name: looked for on PATH as the default is.
        found = module.get_bin_path(given)
    elif given:
        found = given if os.path.isfile(given) and os.access(given, os.X_OK) else None
    else:
        found = module.get_bin_path('veltrane-cli')
    if not found:
        if given:
            module.fail_json(msg='veltrane-cli not found: %s is not an executable file' % given)
        module.fail_json(msg='veltrane-cli not found on PATH (%s); install it or give its path in cli'
                         % os.environ.get('PATH', ''))
    return found


def site_text(module, site):
    """The document as the tool reads it. Whatever is not text is written as
    JSON and left to the tool to judge, so that every document is judged by
    the one set of rules, in the tool's words."""
    if isinstance(site, string_types):
        return site
    try:
        return json.dumps(site, ensure_ascii=False, indent=1)
    except (TypeError, ValueError) as e:
        module.fail_json(msg='site cannot be written as JSON: %s' % e)


def reader_label(reader):
    name = reader.get('name')
    port = reader.get('port', '')
    return u'%s（%s）' % (port, name) if name else port


def reader_diffs(readers):
    """One before/after per reader that changes, of the fields that differ."""
    diffs = []
    for reader in readers:
        if reader.get('result') not in CHANGING_RESULTS:
            continue
        changes = [c for c in reader.get('changes') or [] if isinstance(c, dict) and 'field' in c]
        if not changes:
            continue
        label = reader_label(reader)
        diffs.append(dict(
            before_header=label,
            after_header=label,
            before=dict((c['field'], c.get('before')) for c in changes),
            after=dict((c['field'], c.get('after')) for c in changes),
        ))
    return diffs


def run_apply(module, cli, path, cwd):
    args = [cli, 'apply', path, '--json']
    if module.check_mode:
        args.append('--check')
    rc, out, err = module.run_command(args, cwd=cwd)
    try:
        run = json.loads(out)
    except ValueError:
        run = None
    if not isinstance(run, dict):
        # The tool promises one JSON object whatever ends the run; without
        # one it did not get to say (killed, or no room for its output).
        module.fail_json(msg='veltrane-cli gave no result (exit status %d): %s' % (rc, err.strip() or out.strip()),
                         exit_status=rc, stdout=out, stderr=err)
    return rc, run


def main():
    module = AnsibleModule(
        argument_spec=dict(
            site=dict(type='raw'),
            src=dict(type='path'),
            cli=dict(type='path'),
        ),
        mutually_exclusive=[('site', 'src')],
        required_one_of=[('site', 'src')],
        supports_check_mode=True,
    )
    cli = find_cli(module)

    src = module.params['src']
    if src is not None:
        # A name that starts with "-" would be read as an option.
        rc, run = run_apply(module, cli, os.path.join('.', src) if src.startswith('-') else src, None)
    else:
        text = site_text(module, module.params['site'])
        # A private directory of its own, so the file is a regular file only
        # its owner reads (a document may hold the readers' passwords), and
        # the tool's messages name it site.json rather than a random path.
        folder = path = None
        try:
            try:
                folder = tempfile.mkdtemp(prefix='veltrane-site-', dir=module.tmpdir)
                path = os.path.join(folder, 'site.json')
                with open(path, 'wb') as f:
                    f.write(to_bytes(text, errors='surrogate_or_strict'))
            except (OSError, IOError) as e:
                # A full disk must not hand the tool half a document.
                module.fail_json(msg='the site document could not be written to a temporary file: %s' % e)
            rc, run = run_apply(module, cli, 'site.json', folder)
        finally:
            for remove, name in ((os.remove, path), (os.rmdir, folder)):
                try:
                    if name:
                        remove(name)
                except OSError:
                    pass

    message = run.get('message') or ''
    readers = run.get('readers')
    if not isinstance(readers, list):
        # The run ended before any reader: a document with mistakes (every
        # mistake told, nothing sent), a file that cannot be read, ...
        module.fail_json(msg=message or 'veltrane-cli apply failed (exit status %d)' % rc, exit_status=rc)

    results = [r.get('result') for r in readers if isinstance(r, dict)]
    result = dict(
        changed=any(r in CHANGING_RESULTS for r in results),
        readers=readers,
        summary=run.get('summary'),
        msg=message,
        # Not "rc": Ansible takes any rc but 0 for a failure, and 7 is a
        # check that found work to do.
        exit_status=rc,
    )
    if module._diff:
        result['diff'] = reader_diffs(r for r in readers if isinstance(r, dict))

    done = EXIT_CHANGES_NEEDED if module.check_mode else EXIT_OK
    if 'failed' in results or rc not in (EXIT_OK, done):
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
