#!/usr/bin/python3
"""A purchase on the virtual board through its web protocol (docs/protocol.md), the ticket checked.

    s3cev40-sim --web 8080 --rtc "2026-01-01 10:12:34" &
    tools/web_purchase.py ws://127.0.0.1:8080/ws

Drives the board as an operator and a customer would: the touch calibration, the date on the
console, a fruit on the scale, strawberries, client 3, Finalizar. Then checks the ticket the
board printed on its console: the client, the fruit, its price a kilo, the line's price as
the weight times that price, and the total. Exit status 0 when the ticket is right, 1 when
it is not, 2 when the board cannot be driven. Needs Debian's python3-websockets.
"""

import asyncio
import json
import re
import sys

import websockets

STRAWBERRY_PER_KG = 3.99


def quoted(text):
    """TEXT as the control language writes it: in quotes, with its escapes."""
    out = ''
    for c in text:
        if c in '"\\':
            out += '\\' + c
        elif c == '\n':
            out += '\\n'
        elif ord(c) < 0x20 or ord(c) >= 0x7f:
            out += '\\x%02x' % ord(c)
        else:
            out += c
    return '"' + out + '"'


PURCHASE = [
    'wait-screen "Pulse la pantalla para calibrar"',
    'touch 160 120 30',
    'wait-pixel 2 2 15', 'touch 2 2 150',
    'wait-pixel 316 236 15', 'touch 316 236 150',
    'wait-pixel 160 120 15', 'touch 160 120 150',
] + [line for prompt, value in [('Dia: ', '22'), ('Mes: ', '12'), ('digitos): ', '26'),
                                ('Hora: ', '10'), ('Minuto: ', '15'), ('Segundo: ', '0')]
     for line in ('wait-console ' + quoted(prompt), 'type ' + quoted(value + '\n'))] + [
    'wait-screen "BASCULA DE AUTOSERVICIO"', 'touch 100 100 100',
    'wait-screen "COLOQUE EL PRODUCTO"', 'button left',
    'wait-screen "ELIJA SU FRUTA"', 'touch 40 55 100',
    'wait-screen "INTRODUCE EL ID DEL CLIENTE POR KEYPAD"', 'key 3',
    'wait-screen "Finalizar"', 'mark', 'touch 280 200 100',
    'wait-console "GRACIAS POR TUS COMPRAS\\n"',
]


class Board:
    def __init__(self, socket):
        self.socket = socket
        self.console = ''
        self.next_id = 1

    async def event(self):
        message = await self.socket.recv()
        if isinstance(message, bytes):  # the LCD's rows: not looked at here
            return None
        event = json.loads(message)
        if event['event'] == 'console':
            self.console += event['text']
        elif event['event'] == 'hello':
            self.console += event['console']
        return event

    async def drive(self):
        await self.socket.send(json.dumps({'op': 'drive'}))
        while True:
            event = await self.event()
            if event and event['event'] == 'driver' and event['you']:
                return
            if event and event['event'] == 'busy':
                raise RuntimeError(event['reason'])

    async def run(self, line):
        """One command; its output, or RuntimeError with the board's reason."""
        ident = self.next_id
        self.next_id += 1
        await self.socket.send(json.dumps({'op': 'command', 'id': ident, 'line': line}))
        while True:
            event = await self.event()
            if event and event['event'] == 'answer' and event.get('id') == ident:
                if not event['ok']:
                    raise RuntimeError('%s: %s' % (line, event['error']))
                return event['output']


def check_ticket(console):
    """What is wrong with the last ticket on the console, or None."""
    start = console.rfind('TICKET CLIENTE NUMERO')
    if start < 0:
        return 'no ticket on the console'
    ticket = console[start:]
    lines = ticket.split('\n')
    if lines[0] != 'TICKET CLIENTE NUMERO 3':
        return 'the ticket is not client 3\'s: %r' % lines[0]
    line = re.search(r'\nFresa\s*\t(\d+\.\d\d)\t\t(\d+\.\d\d)\t\t\t(\d+\.\d\d)\n', ticket)
    if not line:
        return 'no line of strawberries in %r' % ticket
    weight, per_kg, price = (float(v) for v in line.groups())
    if per_kg != STRAWBERRY_PER_KG:
        return 'strawberries at %.2f a kilo, not %.2f' % (per_kg, STRAWBERRY_PER_KG)
    # The weight is printed cut to ten grams; the price is of the whole weight.
    if weight <= 0 or not weight * per_kg - 0.01 <= price <= (weight + 0.01) * per_kg + 0.01:
        return 'the line %.2f kg at %.2f comes to %.2f' % (weight, per_kg, price)
    total = re.search(r'\nTOTAL: (\d+\.\d\d)\nGRACIAS POR TUS COMPRAS\n$', ticket)
    if not total or float(total.group(1)) != price:
        return 'the total is not the one line\'s %.2f: %r' % (price, ticket)
    return None


async def main(url):
    async with websockets.connect(url, max_size=None) as socket:
        board = Board(socket)
        await board.drive()
        for line in PURCHASE:
            await board.run(line)
        problem = check_ticket(board.console)
        print(board.console[board.console.rfind('TICKET'):], end='')
        if problem:
            print('web_purchase: ' + problem, file=sys.stderr)
            return 1
        print('web_purchase: the ticket is right')
        return 0


if __name__ == '__main__':
    if len(sys.argv) != 2:
        print('usage: web_purchase.py ws://HOST:PORT/ws', file=sys.stderr)
        sys.exit(2)
    try:
        sys.exit(asyncio.run(main(sys.argv[1])))
    except (OSError, RuntimeError, websockets.WebSocketException) as e:
        print('web_purchase: %s' % e, file=sys.stderr)
        sys.exit(2)
