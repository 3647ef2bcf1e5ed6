# Keeps every task's result for the collection's test, as the module gave it
# (diff included, which the callbacks that ship with Ansible leave out of
# what they write): one JSON file per host and task,
# $VELTRANE_TASK_RESULTS/<host>/<task name>.json.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = r'''
name: task_results
type: notification
short_description: every task's result as a JSON file, for the tests
description:
  - Writes each task's result to $VELTRANE_TASK_RESULTS/<host>/<task name>.json.
'''


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'notification'
    CALLBACK_NAME = 'task_results'
    CALLBACK_NEEDS_ENABLED = True

    def _keep(self, result, failed):
        folder = os.path.join(os.environ['VELTRANE_TASK_RESULTS'], result._host.get_name())
        os.makedirs(folder, exist_ok=True)
        data = dict((k, v) for k, v in result._result.items() if not k.startswith('_ansible'))
        data['failed'] = failed
        with open(os.path.join(folder, result._task.get_name() + '.json'), 'w', encoding='utf-8') as f:
            json.dump(data, f, ensure_ascii=False, default=str)

    def v2_runner_on_ok(self, result):
        self._keep(result, False)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._keep(result, True)
